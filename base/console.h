// The one console sink every message of the program goes through.
#pragma once

#include <string>

class TConsoleSink {
 public:
  virtual ~TConsoleSink() = default;
  virtual void Write(const std::string& text) = 0;
};

// Writes exactly the bytes of the text, in one write, to the current sink
// (standard output unless a capture is active).
void WriteMessage(const std::string& text);

// Writes why a step failed and answers false, for a step to return.
bool Fail(const std::string& message);

// While alive, every message is appended to Text instead of standard output.
class TConsoleCapture : public TConsoleSink {
 public:
  TConsoleCapture();
  ~TConsoleCapture() override;
  TConsoleCapture(const TConsoleCapture&) = delete;
  TConsoleCapture& operator=(const TConsoleCapture&) = delete;
  void Write(const std::string& text) override { Text += text; }
  std::string Text;

 private:
  TConsoleSink* Previous;
};
