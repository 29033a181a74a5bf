// vexlo completion: shell completion scripts derived from the tool's own command tree, so that a new
// subcommand or option completes without anyone writing it twice. Also the list of command paths that the
// build turns into manual pages.
#include "commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vexlo::cli {
namespace {

// One command of the tree: its words from the root ("vexlo trigger source"), what it does, the names of its
// subcommands and of its options.
struct CommandNode {
    // Also the search key of the printed scripts: the shell rebuilds the same string from the
    // typed words, so both sides join words with one space and start at "vexlo".
    std::string path;
    std::string description;
    std::vector<std::string> subcommands;
    std::vector<std::string> options;
};

// Long names get two dashes and short ones one, so an option declared as "--out,-o" yields two
// entries. Arguments given by position alone have no name to complete and are skipped.
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional()) continue;
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// Walks the tree depth first and appends a command before its subcommands, so parents precede
// children in the output. The inherited list holds the option names of the commands above, dashes
// included; the root starts with none.
void Collect(const CLI::App& app, const std::string& path, const std::vector<std::string>& inherited,
             std::vector<CommandNode>& out) {
    CommandNode node{path, app.get_description(), {}, OptionNames(app)};
    // Options of the commands above are accepted after a subcommand too (the tool falls through to them).
    for (const std::string& name : inherited) {
        // A command may declare a name its parent has too, as with the --help that CLI11 adds by
        // default; the search keeps it listed once.
        if (std::find(node.options.begin(), node.options.end(), name) == node.options.end()) node.options.push_back(name);
    }
    // The filter overload returns the declared subcommands, where the plain one returns those
    // parsed on this command line. Nameless ones are CLI11's option groups, which are not words to
    // type.
    const auto subs = app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
    for (const CLI::App* sub : subs) node.subcommands.push_back(sub->get_name());
    // A copy, because the node is moved away next and the recursion makes the output vector grow,
    // which would invalidate a reference into it. It includes the inherited names, so options
    // reach grandchildren as well.
    const std::vector<std::string> options = node.options;
    out.push_back(std::move(node));
    for (const CLI::App* sub : subs) Collect(*sub, path + " " + sub->get_name(), options, out);
}

std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    return joined;
}

// The tree as "parent child" pairs, for the shell's walk along the words typed so far.
std::string ChildPatterns(const std::vector<CommandNode>& tree, const char* separator) {
    std::string patterns;
    for (const CommandNode& node : tree) {
        for (const std::string& sub : node.subcommands) {
            if (!patterns.empty()) patterns += separator;
            // The quotes keep the space inside one shell pattern: subcommands info and dc of the
            // root give "vexlo info"|"vexlo dc" with the bar as separator.
            patterns += "\"" + node.path + " " + sub + "\"";
        }
    }
    return patterns;
}

// The generated function extends cmdpath only when the next word names a child, so options in
// between are passed over: "vexlo trigger --json source" still ends at "vexlo trigger source".
void PrintBash(const std::vector<CommandNode>& tree) {
    std::printf(
        "# bash completion for vexlo (printed by: vexlo completion bash)\n"
        "_vexlo() {\n"
        "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" cmdpath=vexlo word i words=\"\"\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=\"${COMP_WORDS[i]}\"\n"
        "        case \"$cmdpath $word\" in\n"
        "            %s) cmdpath=\"$cmdpath $word\" ;;\n"
        "        esac\n"
        "    done\n"
        "    case \"$cmdpath\" in\n",
        ChildPatterns(tree, "|").c_str());
    for (const CommandNode& node : tree) {
        std::printf("        \"%s\") words=\"%s %s\" ;;\n", node.path.c_str(), Join(node.subcommands).c_str(),
                    Join(node.options).c_str());
    }
    // File names are offered only when no word matches. The final return hides the non-zero status
    // the test leaves when there were matches.
    std::printf(
        "    esac\n"
        "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "    # Arguments that are no command or option: file names (sample files, images, plots).\n"
        "    [ ${#COMPREPLY[@]} -eq 0 ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    return 0\n"
        "}\n"
        "complete -F _vexlo vexlo\n");
}

// Unlike bash, zsh counts words from 1 with the command itself first, hence the start at 2. File
// names are added beside the candidates each time.
void PrintZsh(const std::vector<CommandNode>& tree) {
    std::printf(
        "#compdef vexlo\n"
        "# zsh completion for vexlo (printed by: vexlo completion zsh). Install it as _vexlo in a directory of\n"
        "# $fpath, or load it with: source <(vexlo completion zsh)\n"
        "_vexlo() {\n"
        "    local cmdpath=vexlo w i\n"
        "    local -a candidates\n"
        "    for ((i = 2; i < CURRENT; i++)); do\n"
        "        w=${words[i]}\n"
        "        case \"$cmdpath $w\" in\n"
        "            (%s) cmdpath=\"$cmdpath $w\" ;;\n"
        "        esac\n"
        "    done\n"
        "    case \"$cmdpath\" in\n",
        ChildPatterns(tree, "|").c_str());
    for (const CommandNode& node : tree) {
        std::printf("        (\"%s\") candidates=(%s %s) ;;\n", node.path.c_str(), Join(node.subcommands).c_str(),
                    Join(node.options).c_str());
    }
    // Autoloaded from $fpath, the file's body runs as _vexlo itself, so it must call the function
    // it has just defined; when sourced, it registers it instead.
    std::printf(
        "    esac\n"
        "    compadd -a candidates\n"
        "    _files\n"
        "}\n"
        "if [[ $funcstack[1] = _vexlo ]]; then\n"
        "    _vexlo \"$@\"\n"
        "else\n"
        "    compdef _vexlo vexlo\n"
        "fi\n");
}

}  // namespace

void AddCompletionCommands(CLI::App& app, Context&) {
    CLI::App* completion =
        app.add_subcommand("completion", "Print a shell completion script (bash or zsh) for this tool");
    // Static because CLI11 keeps a reference to it and fills it while parsing, after this function
    // has returned.
    static std::string shell;
    completion->add_option("shell", shell, "bash, zsh, or commands (the command paths, one a line, with what "
                                           "each does)")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "commands"}));
    // The tree is collected when the command runs, so groups registered after this one are
    // included.
    completion->callback([&app] {
        std::vector<CommandNode> tree;
        Collect(app, "vexlo", {}, tree);
        if (shell == "bash") {
            PrintBash(tree);
        } else if (shell == "zsh") {
            PrintZsh(tree);
        } else {
            for (const CommandNode& node : tree) std::printf("%s\t%s\n", node.path.c_str(), node.description.c_str());
        }
    });
}

}  // namespace vexlo::cli
