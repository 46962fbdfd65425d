// The bash completion of a host program (see completion.h).
#include "common/completion.h"

#include <cctype>

namespace cli {

std::string bashCompletion(const char* programName, const std::vector<Option>& options) {
    std::string words;
    const auto add = [&](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
    for (const Option& option : options) {
        add(std::string("--") + option.longName + (option.takesValue ? "=" : ""));
        if (option.shortName) add(std::string("-") + option.shortName);
    }
    add("--help");
    add("-h");
    add("--version");

    std::string function = "_tovrel_";
    for (const char* c = programName; *c; ++c)
        function += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    const std::string name = programName;
    return "# bash completion for " + name + ", made by '" + name +
           " --completion=bash' from its option table\n" + function +
           "()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    COMPREPLY=()\n"
           "    case $cur in\n"
           "    -*)\n"
           "        COMPREPLY=($(compgen -W '" +
           words +
           "' -- \"$cur\"))\n"
           "        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then\n"
           "            compopt -o nospace 2>/dev/null\n"
           "        fi\n"
           "        ;;\n"
           "    esac\n"
           "}\n"
           "complete -o default -F " +
           function + " " + name + "\n";
}

}  // namespace cli
