/*
 * Hands the arguments and signal setup to the platform layer, then returns RunTuvero's exit code.
 */
#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::SetProcessArguments(argc, argv);
  platform::IgnoreWriteSignals();
  platform::RemoveTemporariesOnInterrupt();
  return RunTuvero(platform::ProcessArguments());
}
