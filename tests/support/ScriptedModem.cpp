#include "tests/support/ScriptedModem.h"

namespace scripted_modem {

std::vector<std::string> ScriptedModem::Answer(std::string command) {
  while (!command.empty() && command.back() == '\r')
    command.pop_back();
  fCommands.push_back(command);
  for (Rule& rule : fRules) {
    if (rule.command != command || rule.uses == 0) continue;
    if (rule.uses > 0) --rule.uses;
    return rule.lines;
  }
  return {"ERROR"};
}

}  // namespace scripted_modem
