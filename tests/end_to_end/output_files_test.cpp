#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "tests/end_to_end/encoding.h"

// What the programs' outputs withstand: other runs, other users, devices, descriptors and standard output.

namespace quarvel {
namespace {

constexpr int kFailure = -1, kBadConfiguration = -3, kDecodingFailed = -5;

const Row kModes[] = {{.name = "single layer", .main = avcMode()},
                      {.name = "two layers", .layers = {"", kDyadic + "LumaToneMapMode=0 ChromaToneMapMode=0"}}};

using Files = std::map<std::string, Bytes>;

Files takeSnapshot(const Workspace& workspace, const std::string& folder = "") {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(workspace.getPath(folder))) {
    const std::string name = entry.path().filename();
    if (entry.is_symlink() || !entry.is_regular_file() || name == "stdout.txt" || name == "stderr.txt") continue;
    files[entry.path().string()] = workspace.read(entry.path());
  }
  return files;
}

std::string findChanges(const Workspace& workspace, const Files& before, const std::string& folder = "") {
  std::string changes;
  const Files after = takeSnapshot(workspace, folder);
  for (const auto& [name, content] : after) {
    if (!before.contains(name) || before.at(name) != content) changes += " " + name;
  }
  for (const auto& [name, content] : before) changes += after.contains(name) ? "" : " " + name;
  return changes;
}

std::string getOutputs(const Encoding& encoding) {
  std::string names = "stream.264";
  for (int layer = 0; layer <= encoding.getTop(); ++layer) names += " recon" + std::to_string(layer) + ".yuv";
  return names;
}

// The tests that take other users' ids need root and setpriv.
bool mayActAsOthers() { return geteuid() == 0 && std::system("command -v setpriv >/dev/null") == 0; }
std::string actAs(int user) {
  return "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) + " --clear-groups ";
}
constexpr int kUser = 4711, kOtherUser = 4712;

// A run that stands still, with its temporary files created, until it is released. The encoder is held at its top
// layer's source, a named pipe; the decoder, which reads its stream whole first, at its report, written into a pipe
// that is full.
struct HeldRun {
  std::string setup;
  std::string command;
  std::string started;  // once the run has started
  std::string release;
};

HeldRun holdEncoder(const Encoding& encoding, const std::string& options = "") {
  const std::string top = std::to_string(encoding.getTop());
  return {.setup = "mkfifo held.fifo",
          .command = encoding.getCommand("-org " + top + " held.fifo " + options) + " >held.txt 2>&1",
          .started = "exec 3>held.fifo",
          .release = "cat source" + top + ".yuv >&3; exec 3>&-"};
}

HeldRun holdDecoder(const std::string& arguments) {
  return {.setup = "mkfifo report.fifo && exec 4<>report.fifo && head -c 65536 /dev/zero >&4",
          .command = "Ostrane " + arguments + " >&4 4>&- 2>held.txt",
          .started = "true",
          .release = "cat report.fifo >/dev/null 4>&- & exec 4>&-"};
}

// Starts the held run, waits until `temporary` is there, runs `meanwhile`, and releases it. The held run's report is in
// held.txt, its status in held.status.
Outcome runWhileHeld(const Workspace& workspace, const HeldRun& held, const std::string& temporary,
                     const std::string& meanwhile) {
  return workspace.run(held.setup + "; { " + held.command + "; echo $? >held.status; } & " + held.started + "; " +
                       "for wait in $(seq 6000); do [ -e " + temporary + " ] && break; sleep 0.01; done; " + meanwhile +
                       "; " + held.release + "; wait");
}

// A run that starts while another writes the same outputs refuses before it codes; one that is stopped meanwhile
// changes nothing either. The first run is held at its source, a pipe, until the others have ended.
TEST(OutputFiles, TwoRunsAtOnceLeaveTheWholeOutputOfOne) {
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    encoding.encode();
    const Files first = takeSnapshot(encoding);
    const std::string outputs = getOutputs(encoding), source = "source" + std::to_string(encoding.getTop()) + ".yuv";
    encoding.succeed("mkdir first && cp " + outputs + " first && rm " + outputs);
    const std::string held = encoding.getCommand("-org " + std::to_string(encoding.getTop()) + " held.fifo");
    const Outcome outcome =
        encoding.run("mkfifo held.fifo; { " + held +
                     " >first.txt 2>&1; echo $? >first.status; } & exec 3>held.fifo; "
                     "for wait in $(seq 6000); do [ -e .stream.264.quarvel-part ] && break; sleep 0.01; done; " +
                     encoding.getCommand("-frms 3") + " >second.txt 2>&1; echo $? >second.status; " +
                     encoding.getCommand() + " >third.txt 2>&1 & kill $!; cat " + source + " >&3; exec 3>&-; wait");
    EXPECT_EQ(outcome.status, 0) << row.name << outcome.errors;
    EXPECT_EQ(encoding.read("first.status"), "0\n") << row.name << encoding.read("first.txt");
    EXPECT_EQ(encoding.read("second.status"), "255\n") << row.name;
    EXPECT_NE(encoding.read("second.txt").find("another run is writing"), std::string::npos) << row.name;
    encoding.succeed("for file in " + outputs + "; do cmp $file first/$file; done");
    encoding.succeed("rm -rf first first.* second.* third.txt held.fifo");
    EXPECT_EQ(findChanges(encoding, first), "") << row.name;
  }
}

// Another user's link at a temporary name in a shared sticky folder is never followed, and a file there that the
// folder forbids replacing is refused before any output is written.
TEST(OutputFiles, OtherUsersInASharedFolderSpoilNothing) {
  if (!mayActAsOthers()) GTEST_SKIP() << "needs root and setpriv to take other users' ids";
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    const std::string top = std::to_string(encoding.getTop());
    const std::string options = "-bf shared/out.264 -rec 0 shared/r0.yuv -rec " + top + " shared/r" + top + ".yuv";
    std::vector<std::string> planted = {".out.264.quarvel-part", ".r0.yuv.quarvel-part",
                                        ".r" + top + ".yuv.quarvel-part"};
    if (row.layers.size() > 1) planted.push_back(".out.264.quarvel-temp");
    for (const std::string& name : planted) {
      const std::string where = row.name + ", " + name;
      encoding.succeed(
          "chmod 755 . && mkdir -m 1777 shared && mkdir -m 700 private && echo mine >private/file && "
          "chown -R " +
          std::to_string(kUser) + " private && " + actAs(kOtherUser) + "ln -s ../private/file shared/" + name);
      const Outcome outcome = encoding.run(actAs(kUser) + encoding.getCommand(options));
      EXPECT_EQ(outcome.status, kFailure) << where;
      EXPECT_TRUE(outcome.mentions("shared/" + name + " is in the way")) << where << "\n" << outcome.errors;
      EXPECT_EQ(encoding.read("private/file"), "mine\n") << where;
      EXPECT_EQ(encoding.run("ls -A shared").output, name + "\n") << where;
      encoding.succeed("rm -r shared private");
    }
    // A file of another user that all may write, but that only its owner may replace.
    encoding.succeed("mkdir -m 1777 shared && echo theirs >shared/r0.yuv && chmod 666 shared/r0.yuv && chown " +
                     std::to_string(kOtherUser) + " shared/r0.yuv");
    const Outcome outcome = encoding.run(actAs(kUser) + encoding.getCommand(options));
    EXPECT_EQ(outcome.status, kFailure) << row.name;
    EXPECT_TRUE(outcome.mentions("cannot replace shared/r0.yuv: only its owner may")) << row.name << outcome.errors;
    EXPECT_EQ(encoding.run("ls -A shared && cat shared/r0.yuv").output, "r0.yuv\ntheirs\n") << row.name;
    encoding.succeed("rm -r shared");
  }
}

// In a folder that all may write and whose sticky bit is set, the programs follow links, and write FIFOs and files,
// only where they belong to the run's user or the folder's owner, as the kernel does where fs.protected_symlinks,
// _fifos and _regular are set: here they are refused before the run, whatever the system's setting. A file that
// another user puts at the name while the last rename waits is never replaced: the run fails, and its output stays
// under its temporary name. Where the file system offers no rename that keeps to this, the outputs still take their
// places.
TEST(OutputFiles, OtherUsersLinksAndFilesInASharedFolderAreRefused) {
  if (!mayActAsOthers()) GTEST_SKIP() << "needs root and setpriv to take other users' ids";
  constexpr int kStranger = 65534, kRoot = 0;
  struct Case {
    std::string name;
    std::string plant;  // into shared/, beside kOtherUser's private/file
    std::string output;
    std::vector<int> users;
    std::string message;      // none where the run succeeds and private/file takes the output; else the owner follows
    std::string faults = "";  // strace's, for the renames of the run
    std::string meanwhile = "";  // while the rename onto shared/out waits, after which the output is left where it was
                                 // written, and `message` names no owner
  };
  const std::string stranger = actAs(kStranger), owner = actAs(kOtherUser);
  const std::string refused = "the link belongs to user ";
  const std::string delayed = "-e inject=renameat,renameat2:delay_enter=1000000";
  const std::string theirs = stranger + "sh -c 'umask 0 && echo theirs >shared/out'";
  const std::string kept = "cannot rename shared/.out.quarvel-part to shared/out: Operation not permitted";
  const Case cases[] = {
      {"another user's link",
       stranger + "ln -s ../private/file shared/out",
       "shared/out",
       {kOtherUser, kRoot},
       "cannot follow shared/out: " + refused},
      {"another user's link in a chain",
       owner + "ln -s mid shared/out && " + stranger + "ln -s ../private/file shared/mid",
       "shared/out",
       {kOtherUser},
       "cannot follow shared/mid: " + refused},
      {"another user's link to a folder",
       stranger + "ln -s ../private shared/folder",
       "shared/folder/file",
       {kOtherUser, kRoot},
       "cannot follow shared/folder: " + refused},
      {"another user's FIFO",
       stranger + "sh -c 'umask 0 && mkfifo shared/out'",
       "shared/out",
       {kOtherUser, kRoot},
       "cannot write shared/out: it belongs to user "},
      {"another user's file",
       stranger + "sh -c 'umask 0 && echo theirs >shared/out'",
       "shared/out",
       {kRoot},
       "cannot write shared/out: it belongs to user "},
      // Refused for the link, not for where it leads: the run's own input.
      {"another user's link to the source",
       stranger + "ln -s ../source0.yuv shared/out",
       "shared/out",
       {kOtherUser, kRoot},
       "cannot follow shared/out: " + refused},
      {"another user's link to the stream that is decoded",
       stranger + "ln -s ../stream.264 shared/out",
       "shared/out",
       {kOtherUser, kRoot},
       "cannot follow shared/out: " + refused},
      {"the user's own link", owner + "ln -s ../private/file shared/out", "shared/out", {kOtherUser}, ""},
      {"the folder owner's link",
       "chown " + std::to_string(kStranger) + " shared && " + stranger + "ln -s ../private/file shared/out",
       "shared/out",
       {kOtherUser, kRoot},
       ""},
      {"the user's own link, without renameat2's flags",
       owner + "ln -s ../private/file shared/out",
       "shared/out",
       {kOtherUser},
       "",
       "-e inject=renameat2:error=EINVAL"},
      {"another user's file, put at the name during the last rename", "", "shared/out", {kRoot}, kept, delayed, theirs},
      {"another user's file, put in place of the run's own during the last rename",
       "echo earlier >shared/out",
       "shared/out",
       {kRoot},
       kept,
       delayed,
       "rm shared/out && " + theirs},
  };
  const bool traces = std::system("strace -o /dev/null true 2>/dev/null") == 0;
  const Encoding encoding(kModes[0]);
  const Bytes stream = encoding.encode();
  const Bytes video = encoding.decode(stream);
  encoding.succeed("rm recon0.yuv && chmod 755 . && chown -R " + std::to_string(kOtherUser) + " .");
  for (const Case& test : cases) {
    if (!test.faults.empty() && !traces) {
      std::printf("%s: left out, since it needs strace, which cannot trace here\n", test.name.c_str());
      continue;
    }
    for (const int user : test.users) {
      for (const bool decoding : {false, true}) {
        const std::string where =
            test.name + ", " + (decoding ? "Ostrane" : "Kelvorn") + (user == kRoot ? ", as root" : ", as its owner");
        encoding.succeed("mkdir -m 1777 shared && mkdir -m 700 private && echo mine >private/file && chown " +
                         std::to_string(kOtherUser) + " private private/file" +
                         (test.plant.empty() ? "" : " && " + test.plant));
        const Files before = takeSnapshot(encoding);
        std::string run = (user == kRoot ? "" : actAs(user)) +
                          (decoding ? "Ostrane stream.264 " : encoding.getCommand("-rec 0 shared/r0.yuv -bf ")) +
                          test.output;
        // The leak checker of a sanitizer build cannot work under a tracer.
        if (!test.faults.empty()) {
          run = "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -o trace.txt -e trace=renameat,renameat2 " +
                test.faults + " " + run;
        }
        // What happens meanwhile starts once the trace shows the rename onto the name, which then waits.
        if (!test.meanwhile.empty()) {
          run = "{ for wait in $(seq 3000); do grep -qs ', \"out\"' trace.txt && break; sleep 0.01; done; " +
                test.meanwhile + "; } & " + run;
        }
        // A reader for the FIFO, which a write end opened and closed again lets go once it is there.
        const Outcome outcome =
            encoding.run("reader=; if [ -p shared/out ]; then timeout 20 cat shared/out >got & reader=$!; fi; " + run +
                         " >report.txt 2>&1; status=$?; while [ -n \"$reader\" ] && kill -0 $reader 2>/dev/null; do "
                         "exec 3<>shared/out 3>&-; sleep 0.01; done; wait; cat report.txt; exit $status");
        if (!test.meanwhile.empty()) {
          EXPECT_EQ(outcome.status, kFailure) << where;
          EXPECT_TRUE(outcome.mentions(test.message)) << where << "\n" << outcome.output;
          EXPECT_TRUE(encoding.read("shared/out") == "theirs\n") << where << ": the other user's file is replaced";
          EXPECT_TRUE(encoding.has("shared/.out.quarvel-part") &&
                      encoding.read("shared/.out.quarvel-part") == (decoding ? video : stream))
              << where << ": the output is not left in its temporary file";
        } else if (test.message.empty()) {
          EXPECT_EQ(outcome.status, 0) << where << "\n" << outcome.output;
          EXPECT_TRUE(encoding.read("private/file") == (decoding ? video : stream)) << where;
        } else {
          EXPECT_EQ(outcome.status, kFailure) << where;
          EXPECT_TRUE(outcome.mentions(test.message) && outcome.mentions("65534")) << where << "\n" << outcome.output;
          EXPECT_FALSE(encoding.has("got") && !encoding.read("got").empty()) << where << ": the FIFO got data";
          encoding.succeed("rm -f got report.txt");
          EXPECT_EQ(findChanges(encoding, before), "") << where;
        }
        encoding.succeed("rm -rf shared private got report.txt trace.txt");
      }
    }
  }
}

// Standard output, a descriptor or a device: the data arrives whole, what the program prints goes to standard error,
// and a descriptor that appends keeps what it held. Nothing is created beside the name.
TEST(OutputFiles, StandardOutputDescriptorsAndDevicesCarryOnlyTheData) {
  struct Case {
    std::string name;
    std::string command;  // % stands for the program's output name
    std::string result;   // the file that has to hold the data, after `before`
    std::string before = "";
  };
  const Case cases[] = {
      {"standard output into a file", "{ % /dev/stdout >out 2>report; }", "out"},
      {"standard output into a pipe", "{ % /dev/stdout 2>report | cat >out; }", "out"},
      {"standard output appending", "{ % /dev/stdout >>out 2>report; }", "out", "earlier"},
      {"a descriptor", "{ % /dev/fd/3 3>out >report; }", "out"},
      {"a descriptor appending", "{ % /dev/fd/3 3>>out >report; }", "out", "earlier"},
      {"a device", "{ % /dev/null >report; }", ""},
  };
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    const Bytes stream = encoding.encode();
    const Bytes video = encoding.decode(stream);
    encoding.succeed("chmod 755 .");
    const Files before = takeSnapshot(encoding);
    const std::vector<std::string> users =
        mayActAsOthers() ? std::vector<std::string>{"", actAs(kUser)} : std::vector<std::string>{""};
    for (const std::string& user : users) {
      for (const Case& test : cases) {
        for (const bool decoding : {false, true}) {
          const std::string where = row.name + ", " + (decoding ? "Ostrane" : "Kelvorn") + ", " + test.name +
                                    (user.empty() ? "" : ", as another user");
          std::string command = test.command;
          command.replace(command.find('%'), 1,
                          user + (decoding ? "Ostrane stream.264" : encoding.getCommand() + " -bf"));
          if (!test.before.empty()) encoding.write("out", test.before);
          // The other user writes the reconstructions here.
          encoding.succeed("chown -R " + std::to_string(kUser) + " . && ls /dev >dev.before && touch report && " +
                           command + " && ls /dev | cmp - dev.before");
          if (!test.result.empty()) {
            EXPECT_TRUE(encoding.read(test.result) == test.before + (decoding ? video : stream)) << where;
          }
          EXPECT_NE(encoding.read("report").find(decoding ? "frames decoded" : "Encoder"), std::string::npos) << where;
          encoding.succeed("rm -f out report dev.before");
          EXPECT_EQ(findChanges(encoding, before), "") << where;
        }
      }
    }
  }
}

// A write error or a signal leaves the earlier video as it was and this run's frames under the temporary name; a run
// that writes no frame leaves it alone and says so. Each failure has one message.
TEST(OutputFiles, TheDecoderKeepsAnEarlierVideo) {
  struct Case {
    std::string name;
    std::string command;  // in 512-byte blocks, as sh counts them
    int status;
    std::string message;
    bool keepsPart;
  };
  // A frame has 6144 bytes.
  const Case cases[] = {
      {"write error at the first frame", "sh -c 'ulimit -f 4; trap \"\" XFSZ; Ostrane stream.264 decoded.yuv'",
       kDecodingFailed, "decoded.yuv is left as it was; the frames of this run are in .decoded.yuv.quarvel-part", true},
      {"write error later", "sh -c 'ulimit -f 40; trap \"\" XFSZ; Ostrane stream.264 decoded.yuv'", kDecodingFailed,
       "decoded.yuv is left as it was; the frames of this run are in .decoded.yuv.quarvel-part", true},
      {"stopped by a signal", "sh -c 'ulimit -f 40; Ostrane stream.264 decoded.yuv'", static_cast<int8_t>(128 + 25), "",
       true},
      {"empty stream", "Ostrane empty.264 decoded.yuv", kDecodingFailed,
       "no frame was written: decoded.yuv is left as it was", false},
  };
  const Encoding encoding({});
  encoding.encode();
  encoding.write("empty.264", "");
  for (const Case& test : cases) {
    encoding.write("decoded.yuv", "earlier");
    const Outcome outcome = encoding.run(test.command);
    EXPECT_EQ(outcome.status, test.status) << test.name << "\n" << outcome.errors;
    EXPECT_TRUE(outcome.mentions(test.message)) << test.name << "\n" << outcome.errors;
    EXPECT_EQ(encoding.read("decoded.yuv"), "earlier") << test.name;
    EXPECT_EQ(encoding.has(".decoded.yuv.quarvel-part"), test.keepsPart) << test.name;
    // What failed and what it left, or the shell's word on the signal.
    const size_t lines = std::ranges::count(outcome.errors, '\n');
    EXPECT_LE(lines, test.message.empty() ? 1u : 2u) << test.name << "\n" << outcome.errors;
    encoding.succeed("rm -f .decoded.yuv.quarvel-part");
  }
  const Bytes recon = encoding.getRecon(0);
  encoding.succeed("Ostrane stream.264 decoded.yuv");
  EXPECT_TRUE(encoding.read("decoded.yuv") == recon);
}

// Files that carry names like those of temporary files, but that no run of these programs made: an earlier form of
// the names, a browser's download, or a run's name given to a file of the user's own. None is removed or changed, be
// it beside an output or an input of the run; a run that cannot write without removing one refuses.
TEST(OutputFiles, UsersFilesWithTemporaryNamesAreLeftAlone) {
  struct Case {
    std::string name;
    std::string setup;    // the user's files
    std::string command;  // % stands for the encoder's command line
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"a browser's download beside the video", "echo download >movie.yuv.part", "Ostrane stream.264 movie.yuv", 0, ""},
      {"the video's input", "cp stream.264 clip.yuv.part", "Ostrane clip.yuv.part clip.yuv", 0, ""},
      {"the old names beside the outputs",
       "for name in stream.264.part stream.264.temp recon0.yuv.part recon1.yuv.part; do echo mine >$name; done", "%", 0,
       ""},
      {"the encoder's source", "cp source0.yuv clip.part", "% -org 0 clip.part -rec 0 clip", 0, ""},
      {"a run's name for the video's input", "cp stream.264 .clip.yuv.quarvel-part",
       "Ostrane .clip.yuv.quarvel-part clip.yuv", kFailure,
       "cannot write clip.yuv: .clip.yuv.quarvel-part, which stands where it is written first, is an input"},
      {"a run's name for a second name of a source", "ln source0.yuv .recon0.yuv.quarvel-part", "%", kBadConfiguration,
       "writing the temporary file .recon0.yuv.quarvel-part of recon0.yuv would destroy source0.yuv"},
      {"a run's name for a second name of a file", "echo mine >mine && ln mine .movie.yuv.quarvel-part",
       "Ostrane stream.264 movie.yuv", kFailure, "cannot write movie.yuv: .movie.yuv.quarvel-part is in the way"},
      {"a run's name for a link", "ln -s source0.yuv .movie.yuv.quarvel-part", "Ostrane stream.264 movie.yuv", kFailure,
       "cannot write movie.yuv: .movie.yuv.quarvel-part is in the way"},
  };
  const Encoding encoding(kModes[1]);
  encoding.encode();
  const Bytes video = encoding.decode(encoding.read("stream.264"));
  const std::vector<std::string> before = encoding.listFiles();
  for (const Case& test : cases) {
    encoding.succeed(test.setup);
    const std::vector<std::string> all = encoding.listFiles();
    Files users;
    for (const std::string& name : all) {
      if (std::ranges::find(before, name) == before.end()) users[name] = encoding.read(name);
    }
    std::string command = test.command;
    if (const size_t at = command.find('%'); at != std::string::npos) command.replace(at, 1, encoding.getCommand());
    const Outcome outcome = encoding.run(command);
    EXPECT_EQ(outcome.status, test.status) << test.name << "\n" << outcome.errors;
    EXPECT_TRUE(outcome.mentions(test.message)) << test.name << "\n" << outcome.errors;
    for (const auto& [name, content] : users) {
      EXPECT_TRUE(encoding.has(name) && encoding.read(name) == content) << test.name << ": " << name;
    }
    if (test.status == 0 && command.starts_with("Ostrane")) {
      const std::string output = command.substr(command.rfind(' ') + 1);
      EXPECT_TRUE(encoding.read(output) == video) << test.name;
    }
    for (const std::string& name : encoding.listFiles()) {
      if (std::ranges::find(before, name) == before.end()) encoding.remove(name);
    }
  }
}

// What stands under a live run's temporary name is refused as another run's output or input, and a run whose
// temporary file was replaced puts nothing in place: it fails and says so. The file that took the name stays.
TEST(OutputFiles, ARunWhoseTemporaryFileIsReplacedPutsNothingInPlace) {
  for (const bool decoding : {false, true}) {
    for (const Row& row : kModes) {
      if (decoding && row.layers.size() > 1) continue;
      const Encoding encoding(row);
      encoding.encode();
      encoding.succeed("Ostrane stream.264 decoded.yuv");
      const std::string outputs = decoding ? "decoded.yuv" : getOutputs(encoding);
      const Files before = takeSnapshot(encoding);
      const std::string taken = decoding ? ".decoded.yuv.quarvel-part" : ".stream.264.quarvel-part";
      const std::string where = decoding ? "Ostrane" : "Kelvorn, " + row.name;
      const HeldRun held = decoding ? holdDecoder("stream.264 decoded.yuv") : holdEncoder(encoding);
      const Outcome outcome =
          runWhileHeld(encoding, held, taken,
                       "Ostrane stream.264 " + taken + " >output.txt 2>&1; echo $? >output.status; Ostrane " + taken +
                           " other.yuv >input.txt 2>&1; echo $? >input.status; echo swapped >swap; mv swap " + taken);
      EXPECT_EQ(outcome.status, 0) << where << outcome.errors;
      EXPECT_EQ(encoding.read("output.status") + encoding.read("input.status"), "255\n255\n") << where;
      EXPECT_NE(encoding.read("output.txt").find("cannot replace " + taken + ": a live process holds its lock"),
                std::string::npos)
          << where << encoding.read("output.txt");
      EXPECT_NE(encoding.read("input.txt").find(taken + " is in use"), std::string::npos)
          << where << encoding.read("input.txt");
      EXPECT_EQ(encoding.read("held.status"), "255\n") << where << encoding.read("held.txt");
      const std::string named = decoding ? "decoded.yuv" : "stream.264";
      EXPECT_NE(encoding.read("held.txt")
                    .find("cannot put " + named + " in place: " + taken +
                          ", where this run wrote it, was removed or replaced"),
                std::string::npos)
          << where << encoding.read("held.txt");
      EXPECT_EQ(encoding.read(taken), "swapped\n") << where;
      encoding.succeed("rm -f .*.quarvel-* held.* report.fifo output.* input.*");
      EXPECT_EQ(findChanges(encoding, before), "") << where;
    }
  }
}

// Every name that may be given to a file works as an output, however long, also where its bytes form characters of
// several bytes: the temporary names are shortened to fit.
TEST(OutputFiles, TheLongestNamesWork) {
  const Encoding encoding(kModes[1]);
  const Bytes stream = encoding.encode();
  const Bytes video = encoding.decode(stream), recon = encoding.getRecon(1);
  std::string accents;  // 127 characters of two bytes
  while (accents.size() < 254) accents += "\xc3\xa9";
  // A name of 241 bytes is the longest whose temporary name keeps it whole; one of 244 was the shortest refused.
  for (const std::string& end : {std::string(240, 'a'), std::string(243, 'a'), std::string(254, 'a'), accents}) {
    const std::string where = std::to_string(end.size() + 1) + " bytes" + (end == accents ? ", accents" : "");
    const Outcome encoded = encoding.tryEncode("-bf s" + end + " -rec 1 r" + end);
    EXPECT_EQ(encoded.status, 0) << where << encoded.errors;
    EXPECT_TRUE(encoding.read("s" + end) == stream && encoding.read("r" + end) == recon) << where;
    const Outcome decoded = encoding.run("Ostrane stream.264 d" + end);
    EXPECT_EQ(decoded.status, 0) << where << decoded.errors;
    EXPECT_TRUE(encoding.read("d" + end) == video) << where;
    for (const std::string& file : encoding.listFiles()) {
      EXPECT_EQ(file.find("quarvel-"), std::string::npos) << where << ": " << file << " is left";
    }
    encoding.succeed("rm s" + end + " r" + end + " d" + end);
  }
}

// An output that could not be renamed into place at the end is refused before the run, and nothing changes: a name
// longer than its folder allows, for every output of both programs and also where a link leads, and, where root may
// set them, a file or folder that may not change, and a file that another is mounted on.
TEST(OutputFiles, NamesThatCannotBeRenamedIntoPlaceAreRefusedFirst) {
  struct Case {
    std::string name;
    std::string command;  // % stands for the encoder's command line
    int status;
    std::string message;
    std::string setup = "";
    std::string cleanup = "";  // for a case that only root may set up
  };
  const std::string tooLong(256, 'a'), refused = "cannot write " + tooLong + ": its name has 256 bytes, and a name in";
  const Case cases[] = {
      {"the stream", "% -bf " + tooLong, kBadConfiguration, refused},
      {"the first reconstruction", "% -rec 0 " + tooLong, kBadConfiguration, refused},
      {"the top reconstruction", "% -rec 1 " + tooLong, kBadConfiguration, refused},
      {"the bit analysis", "% -anasip 0 0 " + tooLong, kBadConfiguration, refused},
      {"the motion file", "% -mfile 1 2 " + tooLong, kBadConfiguration, refused},
      {"the rate analysis", "% -anafgs 0 1 " + tooLong, kBadConfiguration, refused},
      {"the decoded video", "Ostrane stream.264 " + tooLong, kFailure, refused},
      {"a link to a long name", "Ostrane stream.264 link", kFailure, refused, "ln -s " + tooLong + " link", "rm link"},
      {"an append-only file", "Ostrane stream.264 fixed.yuv", kFailure,
       "cannot replace fixed.yuv: it is append-only or immutable", "echo earlier >fixed.yuv && chattr +a fixed.yuv",
       "chattr -a fixed.yuv; rm -f fixed.yuv"},
      {"an append-only file as a reconstruction", "% -rec 0 fixed.yuv", kBadConfiguration,
       "cannot replace fixed.yuv: it is append-only or immutable", "echo earlier >fixed.yuv && chattr +a fixed.yuv",
       "chattr -a fixed.yuv; rm -f fixed.yuv"},
      {"an append-only folder", "Ostrane stream.264 fixed/decoded.yuv", kFailure,
       "cannot write fixed/decoded.yuv: its folder is append-only", "mkdir fixed && chattr +a fixed",
       "chattr -a fixed; rmdir fixed"},
      {"a file mounted over", "% -bf covered.264", kBadConfiguration,
       "cannot replace covered.264: a file system is mounted on it",
       "touch covered.264 cover && mount --bind cover covered.264", "umount covered.264; rm -f covered.264 cover"},
  };
  const Encoding encoding(kModes[1]);
  encoding.encode();
  for (const Case& test : cases) {
    if (!test.setup.empty() && encoding.run(test.setup).status != 0) {
      std::printf("%s: left out, since only root may set it up\n", test.name.c_str());
      encoding.run(test.cleanup);
      continue;
    }
    const Files before = takeSnapshot(encoding);
    std::string command = test.command;
    if (const size_t at = command.find('%'); at != std::string::npos) {
      command.replace(at, 1, encoding.getCommand("-frms 2"));
    }
    const Outcome outcome = encoding.run(command);
    EXPECT_EQ(outcome.status, test.status) << test.name << "\n" << outcome.errors;
    EXPECT_TRUE(outcome.mentions(test.message)) << test.name << "\n" << outcome.output << outcome.errors;
    const std::string changes = findChanges(encoding, before);
    if (!test.cleanup.empty()) encoding.succeed(test.cleanup);
    EXPECT_EQ(changes, "") << test.name;
  }
}

// A file that a live run holds is refused as an output under every name that leads to it: another process's
// descriptor in /proc, a link to that, and a descriptor of the process itself. The live run ends as it would have.
TEST(OutputFiles, ALiveRunsTemporaryFileIsRefusedUnderAnyName) {
  struct Case {
    std::string name;
    std::string command;  // $held is the live run's descriptor in /proc
  };
  const Case cases[] = {
      {"Ostrane into /proc/PID/fd/N", "Ostrane first/stream.264 $held"},
      {"Kelvorn into /proc/PID/fd/N", "% -rec 0 other.yuv -bf $held"},
      {"a link to it", "ln -sf $held link && Ostrane first/stream.264 link"},
      {"/dev/fd/3", "Ostrane first/stream.264 /dev/fd/3 3<>$held"},
      {"/dev/stdout", "Ostrane first/stream.264 /dev/stdout 1<>$held"},
  };
  const Encoding encoding(kModes[0]);
  encoding.encode();
  const std::string outputs = getOutputs(encoding);
  encoding.succeed("mkdir first && cp " + outputs + " first && rm " + outputs);
  std::string meanwhile =
      "held=$(for fd in /proc/[0-9]*/fd/*; do [ \"$(readlink $fd)\" = \"$(pwd -P)/"
      ".recon0.yuv.quarvel-part\" ] && echo $fd; done | head -n 1); echo $held >held.name";
  for (size_t row = 0; row < std::size(cases); ++row) {
    std::string command = cases[row].command;
    if (const size_t at = command.find('%'); at != std::string::npos) command.replace(at, 1, encoding.getCommand());
    const std::string log = " >case" + std::to_string(row);
    meanwhile += "; { " + command + "; }" + log + ".txt 2>&1; echo $?" + log + ".status";
  }
  const Outcome outcome = runWhileHeld(encoding, holdEncoder(encoding), ".recon0.yuv.quarvel-part", meanwhile);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_TRUE(encoding.read("held.name").starts_with("/proc/")) << "the live run's descriptor is not found";
  for (size_t row = 0; row < std::size(cases); ++row) {
    const std::string log = "case" + std::to_string(row);
    EXPECT_EQ(encoding.read(log + ".status"), "255\n") << cases[row].name << "\n" << encoding.read(log + ".txt");
    EXPECT_NE(encoding.read(log + ".txt").find("a live process holds its lock"), std::string::npos)
        << cases[row].name << "\n"
        << encoding.read(log + ".txt");
  }
  EXPECT_EQ(encoding.read("held.status"), "0\n") << encoding.read("held.txt");
  encoding.succeed("for file in " + outputs + "; do cmp $file first/$file; done");
}

// Root writing over a user's private file leaves it the user's, as writing it in place would.
TEST(OutputFiles, AReplacedFileKeepsItsOwner) {
  if (!mayActAsOthers()) GTEST_SKIP() << "needs root and setpriv to take other users' ids";
  const Encoding encoding(kModes[0]);
  encoding.encode();
  const Bytes video = encoding.decode(encoding.read("stream.264")), recon = encoding.getRecon(0);
  for (const bool decoding : {false, true}) {
    encoding.succeed("chmod 755 . && echo theirs >private.yuv && chmod 600 private.yuv && chown " +
                     std::to_string(kUser) + ":" + std::to_string(kOtherUser) + " private.yuv");
    encoding.succeed(decoding ? "Ostrane stream.264 private.yuv" : encoding.getCommand("-rec 0 private.yuv"));
    struct stat status {};
    ASSERT_EQ(stat(encoding.getPath("private.yuv").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(kUser)) << decoding;
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(kOtherUser)) << decoding;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << decoding;
    const Outcome read = encoding.run(actAs(kUser) + "cat private.yuv >copy.yuv");
    EXPECT_EQ(read.status, 0) << decoding << read.errors;
    EXPECT_TRUE(encoding.read("copy.yuv") == (decoding ? video : recon)) << decoding;
    encoding.succeed("rm private.yuv copy.yuv");
  }
}

// A message names only the files that are there, and every file that a failed run leaves.
TEST(OutputFiles, MessagesNameWhatIsLeft) {
  const bool others = mayActAsOthers();
  if (geteuid() == 0 && !others) GTEST_SKIP() << "needs setpriv for a user to whom a folder may be closed";
  const std::string user = others ? actAs(kUser) : "";
  {
    const Encoding encoding({});
    encoding.encode();
    encoding.succeed("mkdir folder");
    const Outcome outcome = runWhileHeld(encoding, holdDecoder("stream.264 folder/decoded.yuv"),
                                         "folder/.decoded.yuv.quarvel-part", "rm -r folder");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(encoding.read("held.status"), "255\n");
    const std::string message = encoding.read("held.txt");
    EXPECT_NE(message.find("the frames of this run are lost"), std::string::npos) << message;
    EXPECT_EQ(message.find("are in"), std::string::npos) << message;
  }
  const Encoding encoding(kModes[1]);
  encoding.encode();
  if (others) encoding.succeed("chown -R " + std::to_string(kUser) + " . && chmod 755 .");
  const Files before = takeSnapshot(encoding);
  HeldRun held = holdEncoder(encoding);
  held.command = user + held.command;
  const Outcome outcome = runWhileHeld(encoding, held, ".stream.264.quarvel-temp", "chmod 555 .");
  encoding.succeed("chmod 755 .");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(encoding.read("held.status"), "255\n");
  const std::string message = encoding.read("held.txt");
  EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
  for (const std::string& name : encoding.listFiles()) {
    if (before.contains(encoding.getPath(name)) || name.starts_with("held.")) continue;
    EXPECT_NE(message.find(name), std::string::npos) << "the message leaves out " << name << ":\n" << message;
  }
}

// A temporary file has the permissions of the file that it replaces from the start, and a name whose links go round
// in a loop is refused before anything is written.
TEST(OutputFiles, TemporaryFilesArePrivateAndLinkLoopsAreRefused) {
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    encoding.encode();
    encoding.succeed("chmod 600 " + getOutputs(encoding));
    const Outcome failed = encoding.run("sh -c 'ulimit -f 8; trap \"\" XFSZ; " + encoding.getCommand() + "'");
    EXPECT_EQ(failed.status, kFailure) << row.name << failed.errors;
    int temporaries = 0;
    for (const std::string& name : encoding.listFiles()) {
      if (!name.ends_with(".quarvel-part") && !name.ends_with(".quarvel-temp")) continue;
      struct stat status {};
      ASSERT_EQ(stat(encoding.getPath(name).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u) << row.name << ", " << name;
      ++temporaries;
      encoding.remove(name);
    }
    EXPECT_GT(temporaries, 0) << row.name;

    encoding.succeed("ln -s loop loop");
    const Files before = takeSnapshot(encoding);
    const Outcome looped = encoding.run(encoding.getCommand("-bf loop"));
    EXPECT_EQ(looped.status, kFailure) << row.name;
    EXPECT_TRUE(looped.mentions("cannot follow the links of loop")) << row.name << looped.errors;
    EXPECT_EQ(findChanges(encoding, before), "") << row.name;
    encoding.remove("loop");
  }
}

// While another user swaps a link of theirs to a private file or to the encoder's source, and a FIFO of theirs, onto an
// output's name in a shared folder, every run writes only where the name led when it was checked: a run that exits 0
// leaves its output in a file of its own under that name, and one that is refused is refused for what stood there,
// never for where a link of another user leads. The private file never changes, and no run waits on the planted FIFO.
TEST(OutputFiles, ANameSwappedDuringTheRunIsNeverFollowed) {
  if (!mayActAsOthers()) GTEST_SKIP() << "needs root and setpriv to take other users' ids";
  constexpr int kStranger = 65534, kRounds = 15;
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    encoding.encode();
    encoding.succeed(
        "Ostrane stream.264 decoded.yuv >/dev/null && mkdir want && cp stream.264 want/stream && cp "
        "recon0.yuv want/recon && cp decoded.yuv want/video && chmod 755 . && chown -R " +
        std::to_string(kOtherUser) + " . && mkdir -m 1777 shared && mkdir -m 700 private && echo mine " +
        ">private/file && chown " + std::to_string(kOtherUser) + " private private/file");
    const std::pair<std::string, std::string> runs[] = {{encoding.getCommand("-bf shared/out"), "want/stream"},
                                                        {encoding.getCommand("-rec 0 shared/out"), "want/recon"},
                                                        {"Ostrane want/stream shared/out", "want/video"}};
    std::string script =
        "check() { if [ $2 = 124 ]; then echo \"$1 waited on the planted FIFO\"; fi; "
        "if [ $2 = 0 ] && { [ -L shared/out ] || [ ! -f shared/out ] || ! cmp -s shared/out $3; }; then "
        "echo \"$1 exited 0, but shared/out does not hold its output\"; fi; "
        "cmp -s private/file want/private || { echo \"$1 changed the private file\"; cp want/private private/file; }; "
        "cmp -s source0.yuv want/source || { echo \"$1 changed the source\"; cp want/source source0.yuv; }; "
        "if grep -qE 'would destroy|would be written to one file' report.txt; then "
        "echo \"$1 judged the planted name by where it leads: $(grep -E 'would' report.txt)\"; fi; "
        "rm -f shared/out shared/.out.quarvel-* report.txt; }; cp private/file want/private; cp source0.yuv "
        "want/source; " +
        actAs(kStranger) +
        "sh -c 'cd shared; while [ ! -e ../stop ]; do for target in ../private/file ../source0.yuv; do ln -sf $target "
        ".t; "
        "mv -T .t out; rm -f out; done; done' " +
        "2>/dev/null & links=$!; " + actAs(kStranger) +
        "sh -c 'cd shared; while [ ! -e ../stop ]; do mkfifo .f; mv -T .f out; rm -f out; done' 2>/dev/null & "
        "fifos=$!; "
        "for round in $(seq " +
        std::to_string(kRounds) + "); do ";
    for (const std::string& user : {actAs(kOtherUser), std::string()}) {
      for (const auto& [command, wanted] : runs) {
        const std::string label = "round $round, " + std::string(user.empty() ? "root, " : "the owner, ") +
                                  command.substr(0, command.find(' '));
        script += "timeout 5 " + user + command + " >report.txt 2>&1; check \"" + label + "\" $? " + wanted + "; ";
      }
    }
    // The planters stop between two swaps, so that none of the commands that they start outlives them.
    script += "done; touch stop; wait $links $fifos";
    const Outcome outcome = encoding.run(script);
    EXPECT_EQ(outcome.output, "") << row.name;
    EXPECT_EQ(encoding.read("private/file"), "mine\n") << row.name;
  }
}

// A socket or a folder takes no stream, and two outputs into one pipe would mix their data: both are refused before
// the run, as is an output whose folder is missing or may not be written, or that is the stream read under another
// name, each with the names and the cause. A name whose links run through another user's link in a shared folder is
// refused however many links come first.
TEST(OutputFiles, OutputsThatCannotTakeTheDataAreRefusedFirst) {
  struct Case {
    std::string name;
    std::string command;  // % stands for the encoder's command line
    int status;
    std::string message;
    bool asAnotherUser = false;  // a user to whom a folder may be closed, and who meets another's link
  };
  const std::string pipe = "bash -c '% -bf /dev/stdout -rec 0 ";
  const std::string pipeEnd = " | cat >piped; exit ${PIPESTATUS[0]}'";
  const Case cases[] = {
      {"a socket as the stream", "% -bf sock", kFailure, "cannot write sock: it is a socket"},
      {"a socket as a reconstruction", "% -rec 0 sock", kFailure, "cannot write sock: it is a socket"},
      {"a link to a socket", "% -bf link", kFailure, "cannot write link: sock, where it leads, is a socket"},
      {"a socket as the video", "Ostrane stream.264 sock", kFailure, "cannot write sock: it is a socket"},
      {"a folder as the video", "Ostrane stream.264 folder", kFailure, "cannot write folder: it is a folder"},
      {"a second name of the stream as the video", "Ostrane stream.264 hard", kFailure,
       "the output file hard is the stream stream.264"},
      {"a missing folder", "% -bf absent/s.264", kFailure,
       "cannot write absent/s.264: absent: No such file or directory"},
      {"a missing folder for the video", "Ostrane stream.264 absent/d.yuv", kFailure,
       "cannot write absent/d.yuv: absent: No such file or directory"},
      {"a folder that may not be written", "% -rec 0 closed/r.yuv", kFailure,
       "cannot write closed/r.yuv: closed: Permission denied", true},
      {"two outputs into one pipe", pipe + "/dev/stdout" + pipeEnd, kBadConfiguration,
       "/dev/stdout and /dev/stdout would be written to one file"},
      {"a descriptor's name for the same pipe", pipe + "/proc/self/fd/1" + pipeEnd, kBadConfiguration,
       "/proc/self/fd/1 and /dev/stdout would be written to one file"},
      {"/dev/null, which takes any number", "% -bf /dev/null -rec 0 /dev/null", 0, ""},
      {"another user's link after six of the user's own", "Ostrane stream.264 l1/l1/l1/l1/l1/l1/mine", kFailure,
       "shared/pl: the link belongs to user ", true},
      // Where a link's target ends in a slash, it names a folder, as for the kernel.
      {"a link to a file, with a slash", "% -bf slashed", kFailure, "cannot write slashed: file/: Not a directory"},
      {"a link to nothing, with a slash", "Ostrane stream.264 unmade", kFailure,
       "cannot write unmade: new/: No such file or directory"},
      // /dev/stdout leads through two links of /proc, which the kernel counts: 37 more make its 40.
      {"the kernel's 40 links, through /proc", "sh -c 'true >c37' >piped && Ostrane stream.264 c37 >piped", 0, ""},
      {"one link more than the kernel's 40", "! sh -c 'true >c38' 2>/dev/null && Ostrane stream.264 c38 >piped",
       kFailure, "cannot follow the links of c38: there are too many"},
      {"one link more for the stream", "% -bf c38 >piped", kFailure,
       "cannot follow the links of c38: there are too many"},
  };
  const bool others = mayActAsOthers();
  for (const Row& row : kModes) {
    const Encoding encoding(row);
    encoding.encode();
    encoding.succeed(
        "mkdir folder && mkdir -m 555 closed && mkdir -m 1777 shared && ln -s sock link && ln stream.264 hard && "
        "ln -s . l1 && "
        "ln -s shared/pl mine && mkdir -m 700 private && echo mine >private/file && echo keep >file && "
        "ln -s file/ slashed && ln -s new/ unmade && link=/dev/stdout && for count in $(seq 38); do "
        "ln -s $link c$count; link=c$count; done");
    if (others) {
      encoding.succeed("chmod 755 . && chown -R " + std::to_string(kUser) + " . && chown root closed && " +
                       actAs(65534) + "ln -s ../private/file shared/pl");
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    const std::string path = encoding.getPath("sock");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    for (const Case& test : cases) {
      const std::string where = row.name + ", " + test.name;
      if (test.asAnotherUser && !others) {
        if (geteuid() == 0) std::printf("%s: left out, since it needs setpriv to act as another user\n", where.c_str());
        if (geteuid() == 0 || test.name.starts_with("another")) continue;
      }
      std::string command = test.command;
      if (const size_t at = command.find('%'); at != std::string::npos) command.replace(at, 1, encoding.getCommand());
      if (test.asAnotherUser && others) command = actAs(kUser) + command;
      const Files before = takeSnapshot(encoding);
      const Outcome outcome = encoding.run(command);
      EXPECT_EQ(outcome.status, test.status) << where << "\n" << outcome.errors;
      EXPECT_TRUE(outcome.mentions(test.message)) << where << "\n" << outcome.output << outcome.errors;
      encoding.run("rm -f piped");
      if (test.status != 0) {
        EXPECT_EQ(findChanges(encoding, before), "") << where;
      }
    }
    close(socket);
  }
}

// A scalable stream written to a descriptor is collected in a file without a name, which is locked as the named
// temporary files are: another run that reaches it through the live run's descriptor in /proc is refused, and the
// live run's stream comes out whole.
TEST(OutputFiles, ALiveRunsFileWithoutANameIsRefusedToo) {
  const Encoding encoding(kModes[1]);
  const Bytes stream = encoding.encode();
  encoding.succeed("mkdir first && cp stream.264 first && rm stream.264");
  HeldRun held = holdEncoder(encoding, "-bf /dev/stdout");
  held.command = held.command.substr(0, held.command.find(" >held.txt")) + " >live.264 2>held.txt";
  const std::string meanwhile =
      "pid=$(for fd in /proc/[0-9]*/fd/*; do [ \"$(readlink $fd)\" = \"$(pwd -P)/.recon0.yuv.quarvel-part\" ] && "
      "echo $fd; done | head -n 1 | cut -d/ -f3); held=; for wait in $(seq 500); do held=$(for fd in "
      "/proc/$pid/fd/*; do case \"$(readlink $fd)\" in *' (deleted)') echo $fd;; esac; done | head -n 1); "
      "[ -n \"$held\" ] && break; sleep 0.01; done; echo $held >held.name; Ostrane first/stream.264 $held "
      ">other.txt 2>&1; echo $? >other.status";
  const Outcome outcome = runWhileHeld(encoding, held, ".recon0.yuv.quarvel-part", meanwhile);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_TRUE(encoding.read("held.name").starts_with("/proc/")) << "the live run's file without a name is not found";
  EXPECT_EQ(encoding.read("other.status"), "255\n") << encoding.read("other.txt");
  EXPECT_NE(encoding.read("other.txt").find("a live process holds its lock"), std::string::npos)
      << encoding.read("other.txt");
  EXPECT_EQ(encoding.read("held.status"), "0\n") << encoding.read("held.txt");
  EXPECT_TRUE(encoding.read("live.264") == stream);
}

}  // namespace
}  // namespace quarvel
