#include "app/shell/ProgramQuit.h"

#include "app/shell/RootComponent.h"
#include "platform/WorkerStop.h"

void closeProgramWindow (std::unique_ptr<juce::DocumentWindow> mainWindow)
{
    if (mainWindow == nullptr)
        return;

    // First what a quit must not lose: a worker that stalls further on may end the process before the
    // services' own destructors save.
    if (auto* root = dynamic_cast<RootComponent*> (mainWindow->getContentComponent()))
        root->getAppState().saveBeforeQuit();
    tarnwick::platform::endProcessOnStalledWorker();
    mainWindow.reset();
    // Everything is saved and every owner gone; a thread of its own still held in a read is not waited for.
    tarnwick::platform::leaveThreadsOfTheirOwn();
}
