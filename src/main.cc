// PLACEHOLDER main until the terminal and the report targets are written.
#include "analysis/driver.h"
#include "console/console.h"
int main() {
  probit::ScriptedKeyboard keyboard;
  probit::Console console(keyboard);
  probit::MemoryTargets targets;
  probit::ReportChannel report(targets);
  try { probit::runProgram(console, report); } catch (...) { return 1; }
  return 0;
}
