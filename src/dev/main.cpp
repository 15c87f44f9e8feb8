// tarvolin-dev: hosts the real back end without a window, for scripted calls (`invoke`) and for
// browser tests and front-end development over HTTP (`serve`).

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dev/invoke.h"
#include "dev/serve.h"

namespace {

using namespace tarvolin;
using namespace tarvolin::dev;

// Usage errors exit with 2, apart from the 1 that run_invoke and run_serve return when a command
// or the setup fails.
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: tarvolin-dev invoke [--data-dir D] [--exe-dir E] CMD [ARGS_JSON] "
    "[CMD [ARGS_JSON] ...]\n"
    "       tarvolin-dev serve [--data-dir D] [--exe-dir E] [--port N]\n";

int usage(const std::string& problem) {
  // Prints the problem and then the whole usage text, and returns 2 so main can return it
  // directly.
  std::fprintf(stderr, "tarvolin-dev: %s\n%s", problem.c_str(), kUsage);
  return kUsageError;
}

struct Parsed {
  DevOptions options;
  // Empty unless --port was given; main turns that into 0, which asks for a free port.
  std::optional<uint16_t> port;
  std::vector<std::string> rest;
};

// Reads the options; everything from the first non-option on is left in `rest`.
Result<Parsed, std::string> parse_options(const std::vector<std::string>& args, bool allow_port) {
  Parsed parsed;
  size_t i = 0;
  // Reading stops at the first argument not starting with "--". For example, "--data-dir D ping
  // {}" leaves rest as ["ping", "{}"].
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    std::string name = args[i];
    std::string value;
    // "--name=value" and "--name value" are both accepted. In the second form the next argument is
    // taken whatever it is, so "--data-dir --exe-dir" sets data_dir to "--exe-dir".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Err{name + " needs a value"};
    }
    // Catches "--port=", whose value is empty.
    if (value.empty()) return Err{name + " needs a value"};
    if (name == "--data-dir") {
      parsed.options.data_dir = value;
    } else if (name == "--exe-dir") {
      parsed.options.exe_dir = value;
    } else if (name == "--port" && allow_port) {
      unsigned port = 0;
      // from_chars into an unsigned turns away "-1" and "x". The end check turns away "80x", and
      // the bound check turns away "70000"; 0 passes.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port > 65535) {
        return Err{"--port wants a number from 0 to 65535, not " + value};
      }
      parsed.port = static_cast<uint16_t>(port);
    } else {
      return Err{"unknown option " + name};
    }
  }
  parsed.rest.assign(args.begin() + static_cast<long>(i), args.end());
  return parsed;
}

// CMD [ARGS_JSON] pairs: an argument that opens a JSON object or array belongs to the command
// before it; absent arguments are an empty object.
Result<std::vector<CommandLineCall>, std::string> parse_calls(
    const std::vector<std::string>& rest) {
  std::vector<CommandLineCall> calls;
  for (size_t i = 0; i < rest.size(); ++i) {
    CommandLineCall call{rest[i], nlohmann::json::object()};
    // Only text starting with { or [ counts as arguments, so a scalar such as "5" becomes the next
    // command. For example, ["list_jobs", "start", "{...}"] gives list_jobs with {} and start with
    // {...}.
    if (i + 1 < rest.size() && (rest[i + 1].starts_with('{') || rest[i + 1].starts_with('['))) {
      auto args = read_json_text(rest[++i]);
      if (!args) return Err{"arguments of " + call.cmd + ": " + args.error()};
      call.args = std::move(*args);
    }
    calls.push_back(std::move(call));
  }
  if (calls.empty()) return Err{std::string("invoke needs at least one command")};
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("missing mode");
  const std::string mode = args.front();
  args.erase(args.begin());
  if (mode == "invoke") {
    auto parsed = parse_options(args, false);
    if (!parsed) return usage(parsed.error());
    auto calls = parse_calls(parsed->rest);
    if (!calls) return usage(calls.error());
    return run_invoke(parsed->options, *calls);
  }
  if (mode == "serve") {
    auto parsed = parse_options(args, true);
    if (!parsed) return usage(parsed.error());
    // serve takes options only, so any leftover word is an error.
    if (!parsed->rest.empty()) return usage("unexpected argument " + parsed->rest.front());
    return run_serve(parsed->options, parsed->port.value_or(0));
  }
  // Help is known only in the mode position; "invoke --help" is reported as an unknown option.
  if (mode == "--help" || mode == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return usage("unknown mode " + mode);
}
