// A scripted modem for the modem tool's tests: a dialogue table maps each command line the tool sends
// to the response lines the modem answers (none: the modem stays silent). A rule may be limited to a
// number of uses, so that the same command is answered differently the next time; a command that no
// rule answers gets "ERROR". The modem records every command it was sent.
#pragma once

#include <string>
#include <vector>

namespace scripted_modem {

struct Rule {
  std::string command;             // the command line without its "\r"
  std::vector<std::string> lines;  // the answer, line by line
  int uses = -1;                   // how often the rule answers (-1: always)
};

class ScriptedModem {
 public:
  explicit ScriptedModem(std::vector<Rule> rules) : fRules(std::move(rules)) {}
  // The answer to one command line (with or without its "\r").
  std::vector<std::string> Answer(std::string command);
  const std::vector<std::string>& Commands() const { return fCommands; }

 private:
  std::vector<Rule> fRules;
  std::vector<std::string> fCommands;
};

}  // namespace scripted_modem
