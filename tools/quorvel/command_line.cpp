// The command table: each command, what it is for, and its arguments, with
// CLI11 doing the parsing, the --help texts and the one-line errors.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>

#include "commands.h"
#include "exit_codes.h"
#include "numbers.h"

namespace {

using Runner = std::function<int()>;

// CLI11 takes an empty string from the check as acceptance and other text as the error, which is
// how CheckPort answers; "1|2" is what the help shows for the value.
CLI::Validator PortValidator()
{
    return CLI::Validator([](std::string &text) { return CheckPort(text); }, "1|2");
}

// Adds a positional or option whose text ParseLength/ParseTimeout turn into
// a number, so a bad one is refused while parsing, with its reason.
template <typename Parse>
CLI::Option *AddNumber(CLI::App &app, const std::string &name, unsigned long &value, Parse parse,
                       const std::string &help)
{
    // The callback runs during parsing and writes through the reference, so value must still be
    // alive then; the set-up functions pass fields of the options object their runner keeps.
    return app.add_option_function<std::string>(
        name,
        [&value, parse](const std::string &text) {
            const std::string error = parse(text, value);
            // ValidationError is a ParseError, so RunCommandLine's catch turns the reason into a
            // usage error.
            if (!error.empty())
                throw CLI::ValidationError(error);
        },
        help);
}

// --device N: a number of the DLL's device list, as quorvel list shows it.
CLI::Option *AddDevice(CLI::App &app, long &device)
{
    // The range starts at 0, so the default of -1 cannot be typed and keeps meaning that no device
    // was chosen.
    return app
        .add_option("--device", device,
                    "device number N of quorvel list, through a session (default: the device USBInit finds)")
        ->type_name("N")
        ->check(CLI::Range(0L, 0x7FFFFFFEL));
}

Runner SetUpList(CLI::App &)
{
    return RunList;
}

Runner SetUpSend(CLI::App &app)
{
    auto o = std::make_shared<SendOptions>();
    app.add_option("PORT", o->port, "1 or 2: WritePort1 or WritePort2")->required()->check(PortValidator());
    auto *data = app.add_option("DATA", o->data,
                                "hex bytes (01a0ff, 01 a0 ff, 01,a0,ff, 01:a0:ff, 0x01 0xa0), or @file for a file's bytes");
    app.add_option("--text", o->text, "send this text's bytes instead, as UTF-8, with the scripts' escapes (\\n \\r \\t \\\\ \\\" \\xNN)")->excludes(data);
    AddNumber(app, "--timeout", o->timeout, ParseTimeout, "milliseconds the write may take, or inf (default 1000)")
        ->type_name("MS");
    AddDevice(app, o->device);
    return [o, &app] {
        o->hasText = app.count("--text") > 0;
        return RunSend(*o);
    };
}

Runner SetUpRecv(CLI::App &app)
{
    auto o = std::make_shared<RecvOptions>();
    app.add_option("PORT", o->port, "1 or 2: ReadPort1 or ReadPort2")->required()->check(PortValidator());
    AddNumber(app, "LENGTH", o->length, ParseLength, "bytes to read: port 1 up to 0xFFFFFFFF, port 2 up to 0xFFFFFFC0")
        ->required()
        ->type_name("BYTES");
    AddNumber(app, "--timeout", o->timeout, ParseTimeout, "milliseconds to wait, or inf (default 1000)")
        ->type_name("MS");
    auto *out =
        app.add_option("--out", o->out, "write the raw bytes to this file instead of a hex dump")->type_name("FILE");
    auto *stream = app.add_flag("--stream", o->stream,
                                "keep reads of LENGTH pending through a session stream and write every byte to --out")
                       ->needs(out);
    app.add_option("--depth", o->depth, "with --stream: reads kept pending, 1 to 64 (default 4)")
        ->check(CLI::Range(1UL, 64UL))
        ->needs(stream);
    app.add_option("--seconds", o->seconds, "with --stream: how long to stream (default 5)")
        ->check(CLI::Range(0.001, 1e6))
        ->needs(stream);
    AddDevice(app, o->device);
    return [o] {
        const std::string error = CheckReadLength(o->port, o->length);
        if (!error.empty())
            return UsageError(error);
        return o->stream ? RunRecvStream(*o) : RunRecv(*o);
    };
}

Runner SetUpLoop(CLI::App &app)
{
    auto o = std::make_shared<LoopOptions>();
    app.add_option("--port", o->port, "1 or 2 (default 1)")->check(PortValidator());
    // 1UL << 24 is 16777216 bytes, the 16 MiB of the help text; RunLoop allocates two blocks of
    // this size.
    app.add_option("--size", o->size, "bytes per block, 1 to 16 MiB (default 64)")->check(CLI::Range(1UL, 1UL << 24));
    auto *count = app.add_option("--count", o->count, "round trips (default 1000)")->check(CLI::Range(1UL, ~0UL));
    // The lower bound keeps 0 out, since RunLoop reads seconds above 0 as a timed run and 0 as a
    // counted one.
    app.add_option("--seconds", o->seconds, "run this long instead of a count")
        ->check(CLI::Range(0.001, 1e6))
        ->excludes(count);
    AddNumber(app, "--timeout", o->timeout, ParseTimeout,
              "milliseconds each write and read waits, or inf (default 1000)")
        ->type_name("MS");
    // Kept so that --session can exclude it: the session pass runs on the device USBInit found, so
    // a chosen number would not fit the comparison.
    auto *device = AddDevice(app, o->device);
    app.add_flag("--session", o->session,
                 "run the per-call exports, then a session on the same device, and compare their speed")
        ->excludes(device);
    return [o] { return RunLoop(*o); };
}

Runner SetUpWatch(CLI::App &app)
{
    auto o = std::make_shared<WatchOptions>();
    // From 10 ms up to 3600000 ms, which is one hour.
    app.add_option("--interval", o->intervalMs, "milliseconds between checks (default 500)")
        ->check(CLI::Range(10UL, 3600000UL));
    app.add_option("--events", o->events, "stop after this many plugs and unplugs (0, the default: only at Ctrl-C)");
    return [o] { return RunWatch(*o); };
}

Runner SetUpVersion(CLI::App &)
{
    return RunVersion;
}

// setUp is called before parsing to register the command's options; the Runner it returns is
// called after parsing, and only for the command that was given.
struct Command {
    const char *name;
    const char *summary;
    Runner (*setUp)(CLI::App &);
};

// RunCommandLine builds the subcommands from this table and IsCommand searches it, so a new row is
// enough to make a command known to both.
const Command COMMANDS[] = {
    {"list", "every present interface of the driver's class, whether it opens, and what USBInit answers", SetUpList},
    {"send", "write DATA to port 1 or 2", SetUpSend},
    {"recv", "read up to LENGTH bytes from port 1 or 2 and print those that came as a hex dump", SetUpRecv},
    {"loop", "write blocks, read them back and compare; report latency and throughput", SetUpLoop},
    {"watch", "report plug and unplug as they happen, until Ctrl-C", SetUpWatch},
    {"version", "this tool's version and the FileVersion of the Quorvel.DLL it loaded", SetUpVersion},
};

bool IsCommand(const std::string &word)
{
    for (const Command &command : COMMANDS) {
        if (word == command.name)
            return true;
    }
    return false;
}

} // namespace

// Registers every command, lets CLI11 fill the options, then calls the runner of the command that
// was parsed. Help answers EXIT_DONE, a bad line EXIT_USAGE, and otherwise the runner's own code
// is returned.
int RunCommandLine(int argc, char **argv)
{
    CLI::App app("quorvel: finds Quorvel.DLL's device, tells why it is not found, exchanges data with it\n"
                 "and measures the link. Exit codes: 0 done, 1 the device or a transfer failed, 2 a bad\n"
                 "command line. quorvel COMMAND --help tells more.",
                 "quorvel");
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    // Exactly one command is required; parsing throws when there is none.
    app.require_subcommand(1);
    // These runners own the options that parsing writes to, so the vector must live until the
    // chosen one has run.
    std::vector<std::pair<CLI::App *, Runner>> commands;
    for (const Command &command : COMMANDS) {
        CLI::App *sub = app.add_subcommand(command.name, command.summary);
        // The heading of the list is the commands' group, not a label.
        sub->group("Commands");
        commands.emplace_back(sub, command.setUp(*sub));
    }
    // CLI11 would call a stray first word, or none, a missing command.
    if (argc < 2)
        return UsageError("no command given (quorvel --help lists them)");
    // A first word with a dash is left to CLI11, so --help still works; an empty first argument is
    // refused here as an unknown command.
    if (argv[1][0] != '-' && !IsCommand(argv[1]))
        return UsageError(std::string("unknown command '") + argv[1] + "' (quorvel --help lists them)");
    // CallForHelp derives from ParseError, so its handler has to come first or a request for help
    // would end as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // CLI11 passes this on to a subcommand already selected, so "quorvel send --help" prints
        // the help of send.
        std::fputs(app.help().c_str(), stdout);
        return EXIT_DONE;
    } catch (const CLI::ParseError &e) {
        return UsageError(e.what());
    }
    for (auto &command : commands) {
        if (command.first->parsed())
            return command.second();
    }
    return UsageError("no command given (quorvel --help lists them)");
}
