/*
 * Support shared by the media tests: spawning programs and capturing their stdout, running the
 * developer tool and parsing its JSON lines, generating one shared set of media fixtures with
 * ffmpeg under a file lock and a content manifest, reading streams back with ffprobe, and a
 * Backend that sets the app up in a temporary data folder. media_fixtures calls
 * prepare_media_fixtures once per process. ffprobe_output reads both the fixtures and conversion
 * outputs. The Backend's waiting helpers poll the shell's recorded events to follow jobs.
 */
#include "media/media_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "job.h"
#include "job_queue.h"
#include "settings.h"
#include "setup.h"

// posix_spawnp receives this environment, so the child inherits the test's PATH and finds ffmpeg
// and ffprobe there.
extern char** environ;

namespace tarvolin::testing {

namespace fs = std::filesystem;

// The child's stdin comes from /dev/null and its stdout goes to the pipe; stderr is inherited.
// Both pipe ends are close-on-exec, and the dup2 onto fd 1 gives the child an inheritable copy.
// The parent closes the write end before reading, otherwise read would never see end of file. A
// child ended by a signal leaves exit_code unchanged.
std::optional<ProgramRun> run_program(const std::string& program,
                                      const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ProgramRun run;
  char buffer[4096];
  ssize_t n = 0;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
  close(fds[0]);
  // This check comes after the read end is closed, so a failed spawn does not leak it.
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// Returns stdout only on exit code 0, so a failed spawn and a non-zero exit both give nullopt.
std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args) {
  auto run = run_program(program, args);
  if (!run || run->exit_code != 0) return std::nullopt;
  return std::move(run->out);
}

// Prepends the "invoke" subcommand. Each stdout line is parsed with the throwing nlohmann parse,
// so a non-JSON line raises an exception instead of being skipped.
std::optional<DevInvokeRun> run_dev_invoke(const std::vector<std::string>& args) {
  const fs::path tool = fs::path(TARVOLIN_BINARY_DIR) / "tarvolin-dev";
  if (!fs::exists(tool)) return std::nullopt;
  std::vector<std::string> all = {"invoke"};
  all.insert(all.end(), args.begin(), args.end());
  auto run = run_program(tool.string(), all);
  if (!run) return std::nullopt;
  DevInvokeRun result{run->exit_code, {}};
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);)
    result.lines.push_back(nlohmann::json::parse(line));
  return result;
}

namespace {

// -y lets a remade set overwrite what a damaged one left behind. A failure throws with the whole
// command line, so the message shows which fixture broke.
void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-y"});
  if (!run_tool("ffmpeg", args)) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    throw std::runtime_error("fixture failed: ffmpeg" + line);
  }
}

// Paths of the fixtures inside `dir`.
MediaFixtures fixture_paths(const fs::path& dir) {
  MediaFixtures f;
  f.dir = dir;
  f.with_audio = dir / "with audio.mp4";
  f.silent = dir / "silent.mp4";
  f.rotated = dir / "rotated.mp4";
  f.photo = dir / "photo.jpg";
  f.cover_mp3 = dir / "cover.mp3";
  f.gif = dir / "anim.gif";
  f.thirteen = dir / "thirteen.mp4";
  f.full_hd = dir / "full hd.mp4";
  f.truncated = dir / "truncated.mp4";
  f.text = dir / "notes.txt";
  return f;
}

// The order matters: rotated copies with_audio, cover_mp3 embeds photo, and truncated is the first
// 3000 bytes of with_audio, so each source is written before the file built from it.
void make_fixtures(const MediaFixtures& f) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
          "-shortest", f.with_audio});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=2", "-c:v", "libx264",
          "-preset", "ultrafast", f.silent});
  ffmpeg({"-i", f.with_audio, "-c", "copy", "-metadata:s:v:0", "rotate=90", f.rotated});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1", f.photo});
  ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-i", f.photo, "-map", "0", "-map", "1", "-c:a",
          "libmp3lame", "-c:v", "copy", "-disposition:v", "attached_pic", f.cover_mp3});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=80x44:rate=10:duration=1", f.gif});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10:duration=13", "-f", "lavfi", "-i",
          "sine=duration=13", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
          f.thirteen});
  ffmpeg({"-f", "lavfi", "-i", "color=size=1920x1080:rate=25:duration=0.2", "-c:v", "libx264",
          "-preset", "ultrafast", f.full_hd});
  write_file(f.truncated, read_file(f.with_audio).substr(0, 3000));
  write_file(f.text, "just some words\n");
}

// ffprobe prints format numbers as JSON strings. A missing or non-string field gives 0, and atof
// also gives 0 for text it cannot read.
double number_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return 0;
  return std::atof(it->get<std::string>().c_str());
}

// FNV-1a: enough to notice a file that changed by accident.
uint64_t content_hash(const std::string& content) {
  // The standard 64-bit FNV-1a offset basis and prime. Each byte is XORed in, then the hash is
  // multiplied; bytes are read as unsigned char so values above 127 are not sign-extended.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : content) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// One line per fixture: its name, size and content hash, or "missing".
std::string fixture_manifest(const MediaFixtures& f) {
  std::string manifest;
  // The fixtures are listed in a fixed order, so the same set always gives the same text. The
  // error_code overload turns a failed stat into "missing" instead of an exception.
  for (const fs::path* path : {&f.with_audio, &f.silent, &f.rotated, &f.photo, &f.cover_mp3,
                               &f.gif, &f.thirteen, &f.full_hd, &f.truncated, &f.text}) {
    manifest += path->filename().string() + " ";
    std::error_code error;
    if (!fs::is_regular_file(*path, error)) {
      manifest += "missing\n";
      continue;
    }
    const std::string content = read_file(*path);
    manifest += std::to_string(content.size()) + " " + std::to_string(content_hash(content)) + "\n";
  }
  return manifest;
}

}  // namespace

// The marker records what the complete set held; a set that no longer matches it (a run died
// while making it, or a test damaged a file since) is made again rather than trusted. A lock
// keeps parallel test processes from making it twice.
MediaFixtures prepare_media_fixtures(const fs::path& dir) {
  // flock blocks until another process holding the lock releases it; failing to open or lock the
  // file throws. The set is trusted only if the marker exactly matches a fresh manifest, so every
  // call reads and hashes each file.
  fs::create_directories(dir);
  int lock = ::open((dir / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the fixtures");
  MediaFixtures f = fixture_paths(dir);
  const fs::path marker = dir / "complete";
  std::error_code error;
  const bool trusted =
      fs::is_regular_file(marker, error) && read_file(marker) == fixture_manifest(f);
  if (!trusted) {
    // No marker while the files are half made.
    fs::remove(marker, error);
    // The whole set is remade even when only one file differs. The marker is written after all
    // files exist, from the files as they were written.
    make_fixtures(f);
    write_file(marker, fixture_manifest(f));
  }
  ::close(lock);
  return f;
}

// A function-local static is initialised once per process, and that initialisation is thread-safe
// in C++11; the file lock covers other processes.
const MediaFixtures& media_fixtures() {
  // Made once into the build folder and shared by every test process.
  static const MediaFixtures fixtures =
      prepare_media_fixtures(fs::path(TARVOLIN_BINARY_DIR) / "media-fixtures-1");
  return fixtures;
}

// The "file:" prefix keeps the path from being read as a protocol or option. Bad JSON gives
// nullopt because the parse is called without exceptions.
std::optional<ProbedOutput> ffprobe_output(const fs::path& path) {
  auto out = run_tool("ffprobe", {"-v", "error", "-print_format", "json", "-show_format",
                                  "-show_streams", "file:" + path.string()});
  if (!out) return std::nullopt;
  auto j = nlohmann::json::parse(*out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  ProbedOutput p;
  // Only the first video stream and the first audio stream are read; later streams of either type
  // are skipped.
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    std::string type = s.value("codec_type", "");
    if (type == "video" && !p.video_codec) {
      p.video_codec = s.value("codec_name", "");
      p.width = s.value("width", 0);
      p.height = s.value("height", 0);
      std::string rate = s.value("avg_frame_rate", "0/1");
      // atof stops at '/', so "25/1" gives 25/1 = 25 and "30000/1001" gives about 29.97. A zero
      // denominator, as in "0/0", leaves fps at 0.
      double num = std::atof(rate.c_str());
      double den = std::atof(rate.substr(rate.find('/') + 1).c_str());
      p.fps = den > 0 ? num / den : 0;
    }
    if (type == "audio" && !p.audio_codec) p.audio_codec = s.value("codec_name", "");
  }
  p.duration = number_field(j.value("format", nlohmann::json::object()), "duration");
  return p;
}

// setup receives a data root inside this Backend's temporary folder, so each Backend starts with
// its own empty data, and a setup failure throws.
Backend::Backend() : runtime(std::make_unique<Runtime>()) {
  SetupEnv env;
  const fs::path root = data.path();
  env.app_data_root = [root]() -> Result<fs::path, ShellError> { return root; };
  env.identifier = "app.tarvolin.desktop";
  // No tools beside this executable: they are found on PATH.
  env.current_exe = [root]() -> Result<fs::path, int> { return root / "bin" / "tarvolin"; };
  auto done = setup(app(), env);
  if (!done) throw std::runtime_error("setup failed: " + done.error());
}

Backend::~Backend() { runtime->shutdown(); }

// Settings are read, normalised, serialised and upserted under kSettingsKey; a read or store
// failure throws.
void Backend::save_settings(const nlohmann::json& settings) {
  auto read = settings_from_json(settings);
  if (!read) throw std::runtime_error(read.error());
  auto stored =
      state().db->upsert_setting(kSettingsKey, serialize_settings(normalize_settings(*read)));
  if (!stored) throw std::runtime_error(stored.error().display());
}

// The predicate rescans every recorded event on each check and keeps the first done event for this
// id. If 120 seconds pass without one, the default JSON null is returned.
nlohmann::json Backend::wait_done(const std::string& id) {
  nlohmann::json found;
  shell.wait_until(
      [&](const std::vector<RecordedEvent>& events) {
        for (const auto& e : events)
          if (e.name == kEventDone && e.json()["id"] == id) {
            found = e.json();
            return true;
          }
        return false;
      },
      std::chrono::seconds(120));
  return found;
}

namespace {

// Blocks in run until the shared future is ready. It ignores the progress and cancel arguments, so
// cancelling does not end it early.
class WaitingJob : public PdfJob {
 public:
  explicit WaitingJob(std::shared_future<void> go) : go_(std::move(go)) {}
  Status<std::string> run(const Progress&, const std::atomic<bool>&) override {
    go_.wait();
    return ok_unit;
  }

 private:
  std::shared_future<void> go_;
};

}  // namespace

// Enqueues a job that blocks until the returned SlotHold's promise is set, then waits for a status
// event with that job's id. It throws if the enqueue fails or no such event arrives.
Backend::SlotHold Backend::hold_the_slot() {
  auto go = std::make_shared<std::promise<void>>();
  JobSpec spec;
  spec.name = "holds the slot";
  spec.work = std::make_unique<WaitingJob>(go->get_future().share());
  auto id = enqueue_job(app(), std::move(spec));
  if (!id) throw std::runtime_error(id.error().display());
  const bool running = shell.wait_until([&](const std::vector<RecordedEvent>& events) {
    for (const auto& e : events)
      if (e.name == kEventStatus && e.json()["id"] == *id) return true;
    return false;
  });
  if (!running) throw std::runtime_error("the job holding the slot never ran");
  return SlotHold(go);
}

// Returns the first added event recorded for the id, or JSON null if there is none.
nlohmann::json Backend::added(const std::string& id) {
  for (const auto& e : shell.events_named(kEventAdded))
    if (e.json()["id"] == id) return e.json();
  return nullptr;
}

}  // namespace tarvolin::testing
