/*
 * Turns the arguments into a TCommandLine and builds the usage, version and error texts, with
 * kOptions driving both the parsing and the option list. ParseCommandLine looks arguments up in
 * the table, takes the following argument when the row wants a value and lets the row's Apply
 * store it; other arguments become inputs or problems. A problem is stored as text and parsing
 * goes on, so RunTuvero can still answer -h or -V after a bad option, and RunConversions can echo
 * the arguments before it fails.
 */
#include "app/arguments.h"

#include "base/text.h"
#include "base/version.h"

// Reads an optional sign and the digits after it, and stops at the first other character: "12abc"
// gives 12, "abc" and "" give 0. It reports no error, so ParseCommandLine asks StartsAsNumber
// first.
int32_t ParseNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned, because too many digits then wrap modulo 2^32, where a signed overflow would be
  // undefined.
  uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
  // Negated while still unsigned: "-2147483648" reaches the lowest int32_t without a signed
  // overflow.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

namespace {

enum class TValue { None, Text, Number };

struct TOption {
  // The spelling that goes into Given, so "--help" is recorded as "-h" and Has must be asked with
  // this one.
  const char* Name;
  const char* LongName;  // another spelling, or null
  TValue Value;
  const char* Form;  // in the usage lines, or null
  // This flag and the next count only when Form is set; -s has none because the form of -p already
  // shows both.
  bool InForwardForm;
  bool InBackwardForm;
  const char* Help;
  void (*Apply)(TCommandLine& line, const std::string& value);
};

// The usage text lists the options in this order.
const TOption kOptions[] = {
    {"-q", nullptr, TValue::Number, "[-q <number>]", true, false,
     "Set quantization, 1..31. Default value: 4.",
     [](TCommandLine& l, const std::string& v) { l.Settings.Quantization = ParseNumber(v); }},
    {"-r", nullptr, TValue::Number, "[-r <number>]", true, false,
     "Set max number of rows per pattern, 1..1024. Default value: 256.",
     [](TCommandLine& l, const std::string& v) { l.Settings.MaxRows = ParseNumber(v); }},
    {"-o", nullptr, TValue::Text, "[-o <file>|<folder/>]", true, true,
     "Set output file or folder. Default value: name of input file + extension.",
     [](TCommandLine& l, const std::string& v) { l.Settings.OutputFile = v; }},
    {"-f", nullptr, TValue::Text, "[-f <name>]", true, false,
     "Specify the DMM lump to convert from a WAD (* and ? match). Default WAD: kalvar.wad",
     [](TCommandLine& l, const std::string& v) { l.Settings.WadLumpName = v; }},
    {"-m", nullptr, TValue::None, "[-m]", true, false, "Leave converted song in mono.",
     [](TCommandLine& l, const std::string&) { l.Settings.MonoOutput = true; }},
    {"-b", nullptr, TValue::None, "[-b]", true, false, "Emulate SoundBlaster bug at 44 KHz (finetune+64).",
     [](TCommandLine& l, const std::string&) { l.Settings.SoundBlasterBug = true; }},
    {"-y", nullptr, TValue::None, "[-y]", true, true, "Replace output files that already exist.",
     [](TCommandLine& l, const std::string&) { l.ReplaceOutputs = true; }},
    {"-p", nullptr, TValue::None, "[-p|-s]", false, true, "Convert a module as it is played (the default).",
     [](TCommandLine& l, const std::string&) { l.Settings.AsPlayed = true; }},
    {"-s", nullptr, TValue::None, nullptr, false, false,
     "Convert a module pattern by pattern (rows rounded to whole ticks).",
     [](TCommandLine& l, const std::string&) { l.Settings.AsPlayed = false; }},
    {"-w", nullptr, TValue::Text, "[-w <file.wad>]", true, true,
     "Write the songs and their instruments into a WAD archive (an existing one only with -y).",
     [](TCommandLine& l, const std::string& v) { l.WadOutput = v; }},
    {"-h", "--help", TValue::None, nullptr, false, false, "Show this text.",
     [](TCommandLine& l, const std::string&) { l.Help = true; }},
    {"-V", "--version", TValue::None, nullptr, false, false, "Show the version.",
     [](TCommandLine& l, const std::string&) { l.Version = true; }},
};

// Compares whole arguments, so a value glued to its option, as in "-q5", finds no row. The pointer
// leads into the static table and stays valid.
const TOption* FindOption(const std::string& argument) {
  for (const TOption& option : kOptions)
    if (argument == option.Name || (option.LongName && argument == option.LongName)) return &option;
  return nullptr;
}

// A digit after at most one sign: what ParseNumber reads as a number.
bool StartsAsNumber(const std::string& text) {
  // Index of the first possible digit: 1 for "-5", 0 for "5". A lone "-" gives 1, which the size
  // check below turns into false.
  size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Joins the forms of one direction with single spaces, in table order.
std::string Forms(bool backward) {
  std::string forms;
  for (const TOption& option : kOptions)
    if (option.Form && (backward ? option.InBackwardForm : option.InForwardForm)) {
      if (!forms.empty()) forms.push_back(' ');
      forms.append(option.Form);
    }
  return forms;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  // Later problems are dropped, so the user sees the one that stands first.
  auto problem = [&line](const std::string& message) {
    if (line.Error.empty()) line.Error = ArgumentError(message);
  };
  const size_t count = arguments.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = arguments[i];
    // Echoed before the lookup, so unknown options show up too; a value is skipped by the ++i
    // below and never gets here.
    line.Echo.push_back(a);
    const TOption* option = FindOption(a);
    if (option == nullptr) {
      if (a.empty())
        problem("Error: An empty argument is no file name!\n");
      else if (a.size() > 1 && a[0] == '-')
        problem("Error: Unknown option \"" + a + "\"!\n");
      else
        line.Inputs.push_back(a);
      continue;
    }
    // Recorded before the value is checked: Has is true even for an option whose value turns out
    // to be missing.
    line.Given.insert(option->Name);
    if (option->Value == TValue::None) {
      option->Apply(line, std::string());
      continue;
    }
    // An empty value is none: it must not stand for the default.
    if (i + 1 == count || arguments[i + 1].empty()) {
      problem("Error: Option \"" + a + "\" needs a value!\n");
      // Steps over the empty value, which would otherwise be echoed and handled as an argument of
      // its own.
      if (i + 1 < count) ++i;
      continue;
    }
    // The next argument is the value whatever it looks like: in "-o -y" the output file is named
    // "-y" and -y is not given.
    const std::string& value = arguments[++i];
    if (option->Value == TValue::Number && !StartsAsNumber(value))
      problem("Error: Option \"" + a + "\" needs a number, not \"" + value + "\"!\n");
    // Runs even after a number problem; the setting then holds what ParseNumber made of the text,
    // but RunConversions stops at Error before using it.
    option->Apply(line, value);
  }
  return line;
}

std::string UsageText() {
  std::string text = "\n";
  text.append(VersionText()).append("\nUsage: tuvero ").append(Forms(false));
  text.append("\n              <song.dmm>|<file.wad> ...\nBackward conversion: tuvero ").append(Forms(true));
  text.append("\n                            <song.xm>|<song.mod>|<song.s3m>|<song.it> ...\n\nParameters:\n");
  for (const TOption& option : kOptions)
    text.append("  ").append(option.Name).append("   ").append(option.Help) += '\n';
  return text +
         "\nNote: Instruments (DMI files, no extension) are looked for next to the song,\n"
         "      next to the program, and in a dmi folder of either.\n";
}

std::string ArgumentError(const std::string& message) {
  return message + "Run tuvero -h for the options.\n";
}

std::string VersionText() {
  return std::string(kVersionText) + kAuthorsCredit + "\n";
}
