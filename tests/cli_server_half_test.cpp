// Which command lines vexlo hands to the whole tool (vexlo-remote, with the module server's half): every one that
// may run `serve` or reach a server, and no plain local one.
#include "server_half.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

struct Case {
    std::vector<const char*> words;  // after the program's name
    const char* serverVariable;      // VEXLO_SERVER (nullptr: not set)
    bool needsServerHalf;
};

TEST(ServerHalfTest, CommandLinesThatMayNeedTheServerGoToTheWholeTool) {
    const std::initializer_list<Case> cases = {
        // the module server itself, wherever the word stands
        {{"serve"}, nullptr, true},
        {{"serve", "--listen", "127.0.0.1:0"}, nullptr, true},
        {{"--ephemeral", "serve"}, nullptr, true},
        {{"-r", "PXI0::CHASSIS1::SLOT3::INSTR", "serve", "--http", "127.0.0.1:0"}, nullptr, true},
        {{"serve", "--help"}, nullptr, true},
        {{"--json", "dc", "serve"}, nullptr, true},  // no such command line runs, but the parse says so, not this
        // a subcommand through a server: --server in either form, before or after the subcommand
        {{"--server", "127.0.0.1:50051", "dc", "3", "5"}, nullptr, true},
        {{"--server=127.0.0.1:50051", "info"}, nullptr, true},
        {{"dc", "--server", "[::1]:50051", "3", "5"}, nullptr, true},
        {{"--server"}, nullptr, true},
        {{"--server="}, nullptr, true},
        {{"--server", "", "info"}, nullptr, true},  // an empty one runs locally, started twice only
        // or through VEXLO_SERVER, whatever the command line
        {{"info"}, "127.0.0.1:50051", true},
        {{"--version"}, "rack-7:50051", true},
        {{}, "rack-7:50051", true},
        // everything else runs here
        {{}, nullptr, false},
        {{"info"}, nullptr, false},
        {{"info"}, "", false},  // set but empty: the parse takes no server from it
        {{"dc", "3", "5"}, nullptr, false},
        {{"--version"}, nullptr, false},
        {{"--help"}, nullptr, false},  // the same help: both programs define every subcommand, serve too
        {{"completion", "bash"}, nullptr, false},
        {{"serv"}, nullptr, false},  // an unknown subcommand ("did you mean 'serve'?" from either program)
        {{"served"}, nullptr, false},
        {{"SERVE"}, nullptr, false},
        {{"--server-token-file", "token", "info"}, nullptr, false},
        {{"--server-ca", "ca.pem", "--server-name", "rack-7", "info"}, nullptr, false},
        {{"--serverx", "info"}, nullptr, false},
        {{"load", "0", "serve.txt"}, nullptr, false},
        {{"-r", "PXI0::SERVE::INSTR", "info"}, nullptr, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"vexlo"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        std::string shown;
        for (const char* word : c.words) shown += std::string(" '") + word + "'";
        SCOPED_TRACE("vexlo" + shown + (c.serverVariable != nullptr ? std::string(" with VEXLO_SERVER='") +
                                                                          c.serverVariable + "'"
                                                                    : std::string()));
        EXPECT_EQ(cli::NeedsServerHalf(static_cast<int>(argv.size()), argv.data(), c.serverVariable),
                  c.needsServerHalf);
    }
}

}  // namespace
}  // namespace vexlo::test
