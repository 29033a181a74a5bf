// vexlo board-info, vexlo cal, vexlo fpga-update: what the module keeps in flash.
#include "commands.h"
#include "input.h"
#include "progress.h"
#include "values.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

namespace vexlo::cli {

namespace {

// An empty string means the option was not given, which RunBoardInfo takes as "keep the present
// text".
struct BoardArgs {
    std::string serial;
    std::string revision;
};

// Checks the texts first, so that a bad one is refused before the session is asked for. With
// neither text given it just reads and shows; otherwise it fills the gap from the module, writes
// the pair and reads it back.
void RunBoardInfo(Context& ctx, const BoardArgs& a) {
    // Only texts the next open reads back as written: another text would come back as the default dashes.
    RequireIdentityText(a.serial, VEXLO_SERIAL_NUMBER_SIZE - 1, "the serial number");
    RequireIdentityText(a.revision, NO_LENGTH_LIMIT, "the board revision");  // its form: the library's
    ModuleSession* s = ctx.Session();
    char serial[VEXLO_SERIAL_NUMBER_SIZE] = {};
    char revision[VEXLO_REVISION_SIZE] = {};
    if (!a.serial.empty() || !a.revision.empty()) {
        // The export writes both: what is not given is written again as it stands.
        ctx.Check("Vexlo_QuerySerialNumber", ctx.Calls().QuerySerialNumber(s, serial));
        ctx.Check("Vexlo_QueryBoardRevision", ctx.Calls().QueryBoardRevision(s, revision));
        // With just --serial given, newSerial is the option and newRevision the text queried a
        // moment ago, so the revision survives the write.
        const std::string newSerial = a.serial.empty() ? serial : a.serial;
        const std::string newRevision = a.revision.empty() ? revision : a.revision;
        ctx.Check("Vexlo_ConfigBoardInformation",
                  ctx.Calls().ConfigBoardInformation(s, newSerial.c_str(), newRevision.c_str()),
                  {{"serialNumber", newSerial.c_str()}, {"boardRevision", newRevision.c_str()}});
    }
    // Queried again even after a write, so the output shows what the module returns and not what
    // was asked for.
    ctx.Check("Vexlo_QuerySerialNumber", ctx.Calls().QuerySerialNumber(s, serial));
    ctx.Check("Vexlo_QueryBoardRevision", ctx.Calls().QueryBoardRevision(s, revision));
    const bool written = !a.serial.empty() || !a.revision.empty();
    ctx.Out()["serial_number"] = serial;
    ctx.Out()["board_revision"] = revision;
    ctx.Out()["written"] = written;
    ctx.Text(std::string("serial number   ") + serial);
    ctx.Text(std::string("board revision  ") + revision);
    if (written) ctx.Text("both written to the data flash (its identity sector erased and programmed)");
}

// Shared by cal date, which uses date, and cal write, which uses the rest.
struct CalArgs {
    std::string date;
    std::vector<std::string> channels;
    // Gain 1 and offset 0 correct nothing, so an option left out has no effect on its coefficient.
    double vGain = 1.0, vOffset = 0.0, iGain = 1.0, iOffset = 0.0;
};

// The date comes from the module each time; written changes the report, not what is read.
void ShowDate(Context& ctx, bool written = false) {
    char date[VEXLO_REVISION_SIZE] = {};
    ctx.Check("Vexlo_QueryCalibrationDate", ctx.Calls().QueryCalibrationDate(ctx.Session(), date));
    ctx.Out()["calibration_date"] = date;
    ctx.Out()["written"] = written;
    ctx.Text(std::string("calibration date  ") + date + (written ? "  (written to the data flash)" : ""));
}

// The library call takes four arrays covering all channels at once, so the chosen channels are
// marked first and the arrays filled from the marks.
void RunCalWrite(Context& ctx, const CalArgs& a) {
    ViReal64 vGain[VEXLO_CHANNEL_COUNT], vOffset[VEXLO_CHANNEL_COUNT], iGain[VEXLO_CHANNEL_COUNT],
        iOffset[VEXLO_CHANNEL_COUNT];
    bool selected[VEXLO_CHANNEL_COUNT] = {};
    for (const std::string& list : a.channels) {
        // Channel numbers start at 1, array indexes at 0. Lists may overlap: 1-4 together with 3
        // marks channel 3 twice but corrects it once.
        for (const ViUInt16 c : ParseChannels(list)) selected[c - 1] = true;
    }
    for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) {
        // Channels not named get the neutral correction: their coefficients stay as they are.
        vGain[k] = selected[k] ? a.vGain : 1.0;
        vOffset[k] = selected[k] ? a.vOffset : 0.0;
        iGain[k] = selected[k] ? a.iGain : 1.0;
        iOffset[k] = selected[k] ? a.iOffset : 0.0;
    }
    ctx.Check("Vexlo_WriteCalCoefficients",
              ctx.Calls().WriteCalCoefficients(ctx.Session(), vGain, vOffset, iGain, iOffset));
    ctx.Text(" ch  voltage gain  voltage offset (V)  current gain  current offset (A)");
    Json list = Json::MakeArray();
    for (unsigned k = 0; k < VEXLO_CHANNEL_COUNT; ++k) {
        Json j = Json::MakeObject();
        j["channel"] = k + 1;
        j["voltage_gain"] = vGain[k];
        j["voltage_offset"] = vOffset[k];
        j["current_gain"] = iGain[k];
        j["current_offset"] = iOffset[k];
        list.Push(std::move(j));
        // The format's widths add up to 71 characters; a very large value makes the line longer,
        // and snprintf cuts it at the buffer's end.
        char line[120];
        std::snprintf(line, sizeof line, " %2u  %12.9f  %18.9f  %12.9f  %18.12f", k + 1, vGain[k], vOffset[k],
                      iGain[k], iOffset[k]);
        ctx.Text(line);
    }
    ctx.Out()["coefficients"] = std::move(list);
    ctx.Out()["written"] = true;
    ctx.Text("the coefficients of all 16 channels written to the data flash (channels not named kept theirs)");
}

// The file is checked and sized first, then the session is taken, and the long library call runs
// last under the progress display.
void RunFpgaUpdate(Context& ctx, const std::string& file) {
    // Judged before the module is opened: a FIFO or device would keep the module held while the library waits.
    RequireRegularFile(file, "an FPGA image");
    std::error_code ec;
    // The error_code overload reports failure without throwing but then returns the largest
    // possible value, so ec must be tested wherever size is used; 0 takes its place.
    const auto size = std::filesystem::file_size(file, ec);
    // A file that cannot be sized still goes to the library, which gives its own verdict.
    const ProgressTask task{"FPGA update", FpgaUpdateSeconds(ec ? 0 : size)};
    ModuleSession* s = ctx.Session();
    ViStatus st = VI_SUCCESS;
    // The lambda stores the status by reference, and it is checked once the progress display has
    // ended, so an error message does not mix with it.
    RunWithProgress(ctx.ShowProgress(), task, [&] { st = ctx.Calls().WriteFpgaBits(s, file.c_str()); });
    ctx.Check("Vexlo_WriteFpgaBits", st, {{"path", file.c_str()}});
    ctx.Out()["file"] = file;
    ctx.Out()["bytes"] = static_cast<unsigned long long>(ec ? 0 : size);
    // Holds only as long as Check ends the command on a failed status.
    ctx.Out()["verified"] = true;
    ctx.Text("FPGA image " + file + " stored and verified; the module loads it when it next configures its FPGA");
}

}  // namespace

// CLI11 keeps references to the option variables and fills them while parsing, after this function
// has returned. The values therefore live in shared pointers that the callbacks hold; ctx is
// captured by reference and must outlive the parse.
void AddStorageCommands(CLI::App& app, Context& ctx) {
    auto b = std::make_shared<BoardArgs>();
    CLI::App* board = app.add_subcommand("board-info", "Set or show the serial number and board revision in flash");
    board->add_option("--serial", b->serial, "serial number, up to 20 characters");
    board->add_option("--revision", b->revision, "board revision date, YYYYMMDD");
    board->callback([&ctx, b] { RunBoardInfo(ctx, *b); });

    auto c = std::make_shared<CalArgs>();
    CLI::App* cal = app.add_subcommand("cal", "Calibration: show or write the date, write coefficient corrections");
    // This callback also runs when date or write was given. The test for parsed subcommands keeps
    // the date from being shown a second time or after a coefficient write.
    cal->callback([&ctx, cal] {
        if (cal->get_subcommands().empty()) ShowDate(ctx);
    });
    CLI::App* date = cal->add_subcommand("date", "Set or show the calibration date in flash");
    date->add_option("date", c->date, "YYYYMMDD; omitted: show");
    // Without a date this is the same as plain cal. With one, the text is checked, written and
    // then read back by ShowDate.
    date->callback([&ctx, c] {
        if (!c->date.empty()) {
            RequireIdentityText(c->date, NO_LENGTH_LIMIT, "the calibration date");
            ctx.Check("Vexlo_ConfigCalibrationDate", ctx.Calls().ConfigCalibrationDate(ctx.Session(), c->date.c_str()),
                      {{"calibrationDate", c->date.c_str()}});
        }
        ShowDate(ctx, !c->date.empty());
    });
    CLI::App* write = cal->add_subcommand(
        "write", "Compose measured corrections with the present coefficients and store them "
                 "(a level that came out as gain x asked + offset comes out as asked afterwards)");
    write->add_option("--channels", c->channels, "channels to correct: 3, 1-4, all")->required();
    // Gain and offset describe the error as measured, not its inverse. A channel asked for 5 V
    // that gives 5.02 V fits gain 1.002 and offset 0.01, since 1.002 x 5 + 0.01 = 5.02.
    write->add_option("--vgain", c->vGain, "voltage gain correction")->capture_default_str();
    write->add_option("--voffset", c->vOffset, "voltage offset correction, V")->capture_default_str();
    write->add_option("--igain", c->iGain, "current gain correction")->capture_default_str();
    write->add_option("--ioffset", c->iOffset, "current offset correction, A")->capture_default_str();
    write->callback([&ctx, c] { RunCalWrite(ctx, *c); });

    auto file = std::make_shared<std::string>();
    CLI::App* fpga = app.add_subcommand(
        "fpga-update", "Store a new FPGA image (716,800 to 1,048,575 bytes) in the FPGA flash and verify it; takes "
                       "minutes and shows progress on a terminal");
    fpga->add_option("file", *file, "the image file")->required();
    fpga->callback([&ctx, file] { RunFpgaUpdate(ctx, *file); });
}

}  // namespace vexlo::cli
