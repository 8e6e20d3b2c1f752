#!/usr/bin/env python3
"""Checks the dependency arrows between the source folders, and that outside text is parsed in one place.

Reads every `#include "…"` in the source folders and fails, naming file, line and the forbidden
arrow, when a folder includes one it may not. The CMake link lists (top CMakeLists.txt) draw the same
arrows; this catches a wrong include before the linker does, and in header-only code where it never
would. A folder that holds sources but has no rule here fails too: give it its line when it appears.

It also fails on a direct call of the framework's JSON or XML parsers (`juce::JSON::parse`,
`JSON::fromString`, `XmlDocument`, `parseXML`, `getXmlFromBinary`, `readEntireXmlStream`,
`ValueTree::fromXml`, a properties set's `getXmlValue`) anywhere but in the guarded reader
(model/OutsideText.cpp): those parsers recurse without limit and trust their input, so every file, stored
setting and network answer goes through the reader. A call split over lines counts as one. A new
`PropertiesFile` parses its file the same way: it is made only where the file has passed
model/PropertiesFileCheck first. Tests, benchmarks and tools are not checked: they call the framework's
parsers on purpose, on text they made themselves or to measure the parsers.

And it fails on every call that runs a nested message loop (a modal loop, a synchronous message box or file
chooser, a dispatch loop of the program's own): timers and posted messages re-enter the code that is waiting
inside it. The boxes that have an asynchronous form (`showMessageBoxAsync`, `showOkCancelBox`, `showYesNoBox`,
`showYesNoCancelBox`) pass only with a callback: without one they run a nested loop. Tests are not checked:
they pump the loop on purpose.

And it fails on every way of stopping a thread that can kill it, in the program and in its tests and
benchmarks alike: a `juce::ThreadPool` owned anywhere but in platform/ (its destructor stops each thread with a
500 ms bound and kills one still running; own a `platform::WorkerPool`, which ends them first), and a
`stopThread` given a bound (a thread still running at the bound is killed, and the process aborts). A reference
to a pool, its options and its jobs pass.

Usage: tools/check_layers.py [source root]   (exit 0: clean, 1: forbidden includes or parses, 2: usage)
"""

import pathlib
import re
import sys

# Each layer and the layers it may include (besides itself). A file belongs to the layer of the
# longest folder prefix below. Real-time code and the user interface built on it are separate layers
# of one folder (fx and fx/ui, midi and midi/pages): the real-time side never includes its interface.
ALLOWED = {
    "platform": [],
    # The virtual audio device: test and benchmark support, and the program's no-device fallback.
    "platform/virtual": [],
    "model": ["platform"],
    "audio": ["model", "platform"],
    "stems": ["audio", "model", "platform"],
    "online": ["model", "platform"],
    "ui/theme": ["resources"],
    # The track drawing helpers of the library screen, shared with the decks screen and the mix editor.
    "ui/library/drawing": ["model", "ui/theme", "platform", "resources"],
    "app": ["model", "audio", "stems", "online", "ui/theme", "platform", "resources"],
    # The program's frame: the root component that builds the screens, its top bar, the data-folder lock
    # and the audio fallback to the virtual device.
    "app/shell": [
        "app", "model", "audio", "stems", "online", "ui/theme", "platform", "platform/virtual",
        "resources", "ui/decks", "ui/library", "ui/library/drawing", "ui/mixeditor", "ui/findmusic", "midi",
        "midi/pages", "fx", "fx/ui", "export",
    ],
    # The program's entry point builds the window around the root.
    "app/main": [
        "app", "app/shell", "model", "audio", "stems", "online", "ui/theme", "platform", "platform/virtual",
        "resources", "ui/decks", "ui/library", "ui/library/drawing", "ui/mixeditor", "ui/findmusic", "midi",
        "midi/pages", "fx", "fx/ui", "export",
    ],
    "export": ["audio", "stems", "model", "platform"],
    "midi": ["audio", "model", "platform"],
    "fx": ["audio", "model", "platform"],
    "ui/decks": ["app", "audio", "stems", "model", "ui/theme", "ui/library/drawing", "platform", "resources", "midi",
                 "fx"],
    "midi/pages": ["midi", "app", "audio", "model", "ui/theme", "ui/decks", "platform", "resources"],
    "fx/ui": ["fx", "app", "audio", "model", "online", "ui/theme", "ui/decks", "platform", "resources"],
    "ui/library": ["app", "audio", "stems", "model", "ui/theme", "ui/library/drawing", "ui/findmusic", "platform",
                   "resources"],
    "ui/mixeditor": ["app", "audio", "stems", "model", "export", "ui/theme", "ui/library/drawing", "platform",
                     "resources"],
    "ui/findmusic": ["online", "app", "audio", "model", "fx", "ui/theme", "platform", "resources"],
}

# Folders that hold no product code: tests, benchmarks and tools include what they test.
NOT_CHECKED = {"tests", "bench", "tools", "build", "cmake", "docs", "resources", ".deps", ".git"}
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".mm"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The framework's parsers of structured text, and the one file that may call them.
DIRECT_PARSE = re.compile(r"\bJSON\s*::\s*(parse|fromString)\b|\bXmlDocument\b|\bparseXML\w*\b|\bgetXmlFromBinary\b"
                          r"|\breadEntireXmlStream\b|\bValueTree\s*::\s*fromXml\b|\bgetXmlValue\b")
GUARDED_READER = "model/OutsideText.cpp"
# A properties file made from a file (by value, with new or make_unique): its constructor parses the file.
NEW_PROPERTIES_FILE = re.compile(r"\bnew\s+(?:juce\s*::\s*)?PropertiesFile\b"
                                 r"|\bmake_(?:unique|shared)\s*<\s*(?:juce\s*::\s*)?PropertiesFile\s*>"
                                 r"|\bPropertiesFile\s+\w+\s*[({]")
# The files that make one, each after model/PropertiesFileCheck passed the file.
PROPERTIES_FILE_ALLOWED = {
    "app/AppState.cpp",  # "settings.xml", set aside when the check refuses it
    "stems/StemService.cpp",  # the older "stems.settings", likewise
}
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.DOTALL)
# Headers generated into the build folder from resources/ (embedded fonts and files).
GENERATED_RESOURCE = re.compile(r"^tarnwick_\w+\.h$")


def layer_of(relative_path):
    """The longest layer prefix of a path relative to the root, or None."""
    parts = pathlib.PurePosixPath(relative_path).parts
    for length in range(len(parts) - 1, 0, -1):
        prefix = "/".join(parts[:length])
        if prefix in ALLOWED:
            return prefix
    return None


def included_layer(root, including_file, target):
    """The layer an include names: its folder prefix, the including file's own layer for a header
    beside it, or "resources" for a generated header."""
    if "/" in target:
        if target.split("/", 1)[0] in {"tests", "bench", "tools"}:
            return target.split("/", 1)[0]
        return layer_of(target)
    if (including_file.parent / target).exists():
        return layer_of(including_file.relative_to(root).as_posix())
    if GENERATED_RESOURCE.match(target):
        return "resources"
    return None


def source_files(root):
    for top in sorted(p for p in root.iterdir() if p.is_dir() and p.name not in NOT_CHECKED):
        for path in sorted(top.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path


def code_of(text):
    """A file's code with comments and the contents of string literals blanked, lines kept where they were."""
    code = COMMENT.sub(lambda comment: "\n" * comment.group(0).count("\n"), text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', code)


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def direct_parses(relative, text):
    """Problems for every direct call of the framework's parsers in a file's code (comments left out), and
    every properties file made outside the files that check it first."""
    if relative == GUARDED_READER:
        return []
    code = code_of(text)
    problems = [f"{relative}:{line_of(code, match.start())}: calls the framework's parser directly "
                f"({' '.join(match.group(0).split())}); read outside text through {GUARDED_READER} (tarnwick::outside)"
                for match in DIRECT_PARSE.finditer(code)]
    if relative not in PROPERTIES_FILE_ALLOWED:
        problems += [f"{relative}:{line_of(code, match.start())}: makes a PropertiesFile, whose constructor parses "
                     f"its file unguarded; open settings where model/PropertiesFileCheck checks them first "
                     f"({', '.join(sorted(PROPERTIES_FILE_ALLOWED))})"
                     for match in NEW_PROPERTIES_FILE.finditer(code)]
    return problems


def check(root):
    problems = []
    for path in source_files(root):
        relative = path.relative_to(root).as_posix()
        with open(path, encoding="utf-8", errors="replace") as source:
            problems.extend(direct_parses(relative, source.read()))
        own = layer_of(relative)
        if own is None:
            problems.append(f"{relative}: folder '{relative.rsplit('/', 1)[0]}' has no layer rule: "
                            f"give it its line in tools/check_layers.py")
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                other = included_layer(root, path, target)
                if other is None:
                    problems.append(f'{relative}:{number}: #include "{target}" names no known layer')
                elif other != own and other not in ALLOWED[own]:
                    allowed = ", ".join(ALLOWED[own]) or "nothing"
                    problems.append(f'{relative}:{number}: {own} → {other} is not allowed '
                                    f'(#include "{target}"); {own} may include: {allowed}')
    return problems


# Audio files are opened through model/AudioFileGate only, which checks them before a framework reader can
# crash, spin or allocate what a header claims. Allowed elsewhere: formats that implement the calls, and the
# platform's encoder reading the render the exporter wrote just before (it can't reach the model's gate).
AUDIO_READER_CALL = re.compile(r"\b(createReaderFor|createMemoryMappedReader)\s*\(")
AUDIO_READER_ALLOWED = {
    "model/AudioFileGate.cpp",
    "model/Mp3Frames.cpp",  # the gate's MP3 reader, on frames the gate has checked
    "model/Mp3FrontMove.cpp",  # the framework's own reading of frames the walk checked, to see where it put them
    "platform/FfmpegAudioFormat.h",
    "platform/FfmpegAudioFormat.cpp",
    "platform/AacEncoder.cpp",  # its own render, written just before
}


def direct_audio_readers(root):
    problems = []
    for path in source_files(root):
        relative = path.relative_to(root).as_posix()
        if relative in AUDIO_READER_ALLOWED:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            code = code_of(source.read())
        problems += [f"{relative}:{line_of(code, match.start())}: opens audio with {match.group(1)}; "
                     f"open it through model/AudioFileGate.h (openAudioFile) instead"
                     for match in AUDIO_READER_CALL.finditer(code)]
    return problems


# Calls that always run a nested message loop.
NESTED_LOOP_CALL = re.compile(
    r"\b(runModalLoop|runModal|showModalDialog|runDispatchLoop\w*|runEventLoopForCurrentComponent|showMessageBox"
    r"|showNativeDialogBox|browseForFileToOpen|browseForFileToSave|browseForDirectory|browseForMultipleFiles\w*"
    r"|showAt)\s*\("
    r"|\b(AlertWindow|NativeMessageBox)\s*::\s*show\s*\(")
# Boxes that run a nested loop unless given a callback, and the argument that is the callback, per class.
CALLBACK_BOX_CALL = re.compile(r"\b(?:(AlertWindow|NativeMessageBox)\s*::\s*)?"
                               r"(showMessageBoxAsync|showOkCancelBox|showYesNoBox|showYesNoCancelBox)\s*\(")
CALLBACK_ARGUMENT = {
    "AlertWindow": {"showMessageBoxAsync": 6, "showOkCancelBox": 7, "showYesNoBox": 7, "showYesNoCancelBox": 8},
    "NativeMessageBox": {"showMessageBoxAsync": 5, "showOkCancelBox": 5, "showYesNoBox": 5, "showYesNoCancelBox": 5},
}
NO_CALLBACK = {"", "nullptr", "NULL", "{}", "0"}


def call_arguments(code, open_paren):
    """The top-level arguments of the call whose "(" is at `open_paren`, stripped; None when unbalanced."""
    depth, arguments, current = 0, [], []
    for character in code[open_paren:]:
        if character in "([{":
            depth += 1
            if depth == 1:
                continue
        elif character in ")]}":
            depth -= 1
            if depth == 0:
                arguments.append("".join(current).strip())
                return [argument for argument in arguments if argument]
        elif character == "," and depth == 1:
            arguments.append("".join(current).strip())
            current = []
            continue
        current.append(character)
    return None


def nested_loops(relative, text):
    """Problems for every call in a file's code (comments and strings left out) that runs a nested loop."""
    code = code_of(text)
    problems = [f"{relative}:{line_of(code, match.start())}: {match.group(0).rstrip('( ')} runs a nested message loop; "
                f"use the asynchronous form (AlertWindow::showAsync, FileChooser::launchAsync, "
                f"enterModalState with a callback, showMenuAsync)"
                for match in NESTED_LOOP_CALL.finditer(code)]
    for match in CALLBACK_BOX_CALL.finditer(code):
        owner, name = match.group(1) or "AlertWindow", match.group(2)
        position = CALLBACK_ARGUMENT[owner][name]
        arguments = call_arguments(code, match.end() - 1)
        if arguments is not None and len(arguments) >= position and arguments[position - 1] not in NO_CALLBACK:
            continue
        problems.append(f"{relative}:{line_of(code, match.start())}: {owner}::{name} without a callback runs a nested "
                        f"message loop; pass a callback (or use AlertWindow::showAsync with one)")
    return problems


def nested_message_loops(root):
    problems = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as source:
            problems.extend(nested_loops(path.relative_to(root).as_posix(), source.read()))
    return problems


# A pool named as a type other than through a reference or pointer, or as its nested names (options, selectors).
OWNED_THREAD_POOL = re.compile(r"\b(?:juce\s*::\s*)?ThreadPool\b(?!\s*(?:::|&|\*))")
# A stop with a bound: anything in the parentheses but nothing, or a negative number.
BOUNDED_THREAD_STOP = re.compile(r"\bstopThread\s*\((?!\s*\)|\s*-)")
# platform/ holds the pool that ends its threads first, and the stops that wait without a bound.
THREAD_STOPS_ALLOWED_IN = "platform/"


def files_with_threads(root):
    """The sources, tests and benchmarks: none of them may kill a thread."""
    yield from source_files(root)
    for top in ("tests", "bench"):
        if (root / top).is_dir():
            for path in sorted((root / top).rglob("*")):
                if path.suffix in SOURCE_SUFFIXES and path.is_file():
                    yield path


def killing_thread_stops(root):
    problems = []
    for path in files_with_threads(root):
        relative = path.relative_to(root).as_posix()
        if relative.startswith(THREAD_STOPS_ALLOWED_IN):
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            code = code_of(source.read())
        problems += [f"{relative}:{line_of(code, match.start())}: owns a juce::ThreadPool, whose destructor kills a "
                     f"thread still running 500 ms after it is told to stop; own a platform::WorkerPool "
                     f"(platform/WorkerStop.h) instead"
                     for match in OWNED_THREAD_POOL.finditer(code)]
        problems += [f"{relative}:{line_of(code, match.start())}: stops a thread with a bound, which kills it if it "
                     f"is still running then; use platform::stopThreadWithoutKilling or stopThread (-1)"
                     for match in BOUNDED_THREAD_STOP.finditer(code)]
    return problems


def main(argv):
    if len(argv) > 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1] if len(argv) == 2 else pathlib.Path(__file__).resolve().parent.parent)
    problems = (check(root.resolve()) + direct_audio_readers(root.resolve()) + nested_message_loops(root.resolve())
                + killing_thread_stops(root.resolve()))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} forbidden include(s), direct parse(s), nested loop(s) or thread "
              f"stop(s) that can kill",
              file=sys.stderr)
        return 1
    print("check_layers: every include follows the layer arrows; outside text is parsed by the reader only; "
          "no nested message loops; no thread stop can kill")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
