/*
 * Passes each message to the sink CurrentSink points at. A capture puts itself there while it
 * lives and then restores the sink it replaced, so nested captures must end in reverse order.
 */
#include "base/console.h"

#include "platform/platform.h"

namespace {

class TStdoutSink : public TConsoleSink {
 public:
  void Write(const std::string& text) override {
    if (!text.empty()) platform::WriteStdout(text);
  }
};

TStdoutSink StdoutSink;
TConsoleSink* CurrentSink = &StdoutSink;

}  // namespace

void WriteMessage(const std::string& text) {
  CurrentSink->Write(text);
}

bool Fail(const std::string& message) {
  WriteMessage(message);
  return false;
}

TConsoleCapture::TConsoleCapture() : Previous(CurrentSink) {
  CurrentSink = this;
}

TConsoleCapture::~TConsoleCapture() {
  CurrentSink = Previous;
}
