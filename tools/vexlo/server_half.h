// The tool's module server half: `vexlo serve` and the subcommands run through a server (--server, VEXLO_SERVER)
// need gRPC, protobuf and abseil, some eighty shared libraries that a local command has no use for and that
// every start would otherwise load (and a sanitizer build map and scan at every start and exit). So on Linux the
// tool is two programs built from the same sources: vexlo, without them, and the whole tool, vexlo-remote,
// which vexlo runs in its own place for a command line that may need them.
#pragma once

namespace vexlo::cli {

// The whole tool's file name: beside vexlo in the build tree, in lib-exec's vexlo/ folder when installed.
inline constexpr const char* SERVER_HALF_FILE = "vexlo-remote";

// Whether a command line, with VEXLO_SERVER's value (nullptr: not set), may need the server half: `serve` as
// any word, `--server` or `--server=...` as any word, or VEXLO_SERVER set and not empty. Looser than the parse
// (a `serve` that is an option's value counts too): a command line it takes for one runs as it would have,
// only started twice, while one it missed would fail for want of the half.
[[nodiscard]] bool NeedsServerHalf(int argc, const char* const* argv, const char* serverVariable);

}  // namespace vexlo::cli
