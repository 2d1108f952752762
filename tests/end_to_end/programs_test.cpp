#include <cctype>
#include <csignal>
#include <functional>
#include <map>
#include <regex>

#include "tests/end_to_end/encoding.h"

// What the two programs print, which statuses they end with, and which files they leave.

namespace quarvel {
namespace {

using namespace std::string_literals;

constexpr int kFailure = -1, kBadCommandLine = -2, kBadConfiguration = -3, kFileEnded = -3, kDecodingFailed = -5;

const Row kSingleLayer = {.main = avcMode("A0*n{P1b0}", "FramesToBeEncoded=3")};
const Row kTwoLayers = {.layers = {"FrameRateIn=15 FrameRateOut=15", kDyadic}, .main = "GOPSize=2 FramesToBeEncoded=3"};

// A # stands for a digit or a blank of a measured value.
void expectText(std::string text, const std::string& pattern) {
  for (size_t at = 0; at < std::min(text.size(), pattern.size()); at++) {
    if (pattern[at] == '#' && (std::isdigit(text[at]) || text[at] == ' ')) text[at] = '#';
  }
  EXPECT_EQ(text, pattern);
}

TEST(EncoderProgram, PrintsPicturesAndSummaryOfASingleLayer) {
  const Encoding encoding(kSingleLayer);
  const Outcome outcome = encoding.tryEncode();
  const std::string size = std::to_string(encoding.read("stream.264").size());
  expectText(outcome.output, R"(Quarvel 8.12 Encoder


   0 I IDR    0  QP 28  Y 3#.#### dB  U 3#.#### dB  V 3#.#### dB   bits    ####
   1 P REF    2  QP 28  Y 3#.#### dB  U 3#.#### dB  V 3#.#### dB   bits    ####
   2 B        1  QP 28  Y 3#.#### dB  U 3#.#### dB  V 3#.#### dB   bits    ####

     3 frames encoded:  Y 3#.#### dB  U 3#.#### dB  V 3#.#### dB

     average bit rate:  ##.#### kbit/s  [)" +
                                 size + " byte for 0.100 sec]\n\n");
  EXPECT_FALSE(encoding.has(".stream.264.quarvel-temp"));
}

TEST(EncoderProgram, PrintsPicturesAndSummaryOfLayers) {
  const Encoding encoding(kTwoLayers);
  const std::string pictures = R"(Quarvel 8.12 Encoder


FREXT_BITDEPTH: luma=8, chroma=8
AU     0: I    T0 L0 Q0   QP 30   Y ##.####  U ##.####  V ##.####      #### bit
FREXT_BITDEPTH: luma=8, chroma=8
       0: I    T0 L1 Q0   QP 29   Y ##.####  U ##.####  V ##.####      #### bit
FREXT_BITDEPTH: luma=8, chroma=8
AU     2: P    T0 L0 Q0   QP 30   Y ##.####  U ##.####  V ##.####      #### bit
FREXT_BITDEPTH: luma=8, chroma=8
       2: P    T0 L1 Q0   QP 29   Y ##.####  U ##.####  V ##.####      #### bit
FREXT_BITDEPTH: luma=8, chroma=8
AU     1: B    T1 L1 Q0   QP 32   Y ##.####  U ##.####  V ##.####      #### bit
)";
  const std::string summary = R"(


SUMMARY:
                        SNR Lv  bitrate    Min-bitr   Y-PSNR   U-PSNR   V-PSNR
                       ------- --------- ---------- -------- -------- --------
     64x64 @ 15.0000     0.00   ###.####   ###.####  ##.####  ##.####  ##.####
   128x128 @ 15.0000     0.00   ###.####   ###.####  ##.####  ##.####  ##.####
   128x128 @ 30.0000     0.00   ###.####   ###.####  ##.####  ##.####  ##.####

)";
  expectText(encoding.tryEncode().output, pictures + " " + summary);
}

TEST(EncoderProgram, SummaryOfARefinedLayerHasARowForEachQuality) {
  const Encoding encoding({.layers = {"NumFGSLayers=2"}, .main = "GOPSize=1 FramesToBeEncoded=2"});
  const std::string output = encoding.tryEncode().output;
  expectText(output.substr(output.find("     64x64")), R"(     64x64 @ 30.0000     0.00   ###.####   ###.####
     64x64 @ 30.0000     1.00   ###.####
     64x64 @ 30.0000     2.00   ###.####             ##.####  ##.####  ##.####

)");
}

TEST(EncoderProgram, SummaryAgreesWithTheStreamWhoseFirstUnitIsTheScalableSei) {
  const Encoding encoding({.layers = {"", kDyadic}, .main = "FramesToBeEncoded=9"});
  const std::string output = encoding.tryEncode().output;
  EXPECT_FALSE(encoding.has(".stream.264.quarvel-temp"));
  const Bytes stream = encoding.read("stream.264");
  const StreamUnit first = splitUnits(stream).at(0);
  EXPECT_EQ(first.type, 6);
  EXPECT_EQ(first.data[1], 22);

  std::smatch row;
  ASSERT_TRUE(std::regex_search(output, row, std::regex(R"(128x128 @ 30.0000 +0.00 +(\S+) +\S+ +(\S+))")));
  // The summary leaves out the SEI and the upper layer's parameter sets.
  const Bytes slices = keepUnits(stream, [](const StreamUnit& unit) { return unit.type < 6 || unit.type > 8; });
  const auto bytes = static_cast<double>(slices.size());
  EXPECT_NEAR(std::stod(row[1]) * 1000 / 8 * 9 / 30, bytes, 0.02 * bytes);
  EXPECT_NEAR(std::stod(row[2]), encoding.getPsnr(encoding.getRecon(1), 1), 0.001);
}

TEST(EncoderProgram, HelpCreatesNoFile) {
  const Encoding encoding({});
  const Outcome outcome = encoding.tryEncode("-help -unknown");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.output.starts_with("Quarvel 8.12 Encoder\n\n\n\n supported options:\n\n  -pf "));
  EXPECT_TRUE(outcome.output.ends_with("  -h       Print Option List \n\n"));
  EXPECT_FALSE(encoding.has("recon0.yuv") || encoding.has(".stream.264.quarvel-temp"));
}

TEST(EncoderProgram, FailsWithAMessageAndKeepsItsInputs) {
  struct Case {
    std::string options;
    int status;
    std::string message;
    std::string outputs = "";  // the files that the run leaves beside the ones that were there before
    std::string input = "";    // a shell command whose output the encoder reads as standard input
  };
  // Standard input that ends after two groups of 64x64 frames: the run fails as it reads the next.
  const std::string shortPipe = "head -c " + std::to_string(9 * 64 * 64 * 3 / 2) + " source0.yuv | ";
  const std::string partial = ".recon0.yuv.quarvel-part .recon1.yuv.quarvel-part .stream.264.quarvel-temp";
  const Case cases[] = {
      {"-gop 48", kBadConfiguration, "\nGOP Size must be a power of 2\n\n supported options:"},
      {"-pf absent.cfg", kBadConfiguration, "failed to open absent.cfg parameter file\n"},
      {"-rec 0 ./source0.yuv", kBadConfiguration, "would destroy source0.yuv"},
      {"-bf layer0.cfg", kBadConfiguration, "would destroy layer0.cfg"},
      {"-mfile 0 2 main.cfg", kBadConfiguration, "would destroy main.cfg"},
      {"-rec 0 .stream.264.quarvel-temp", kBadConfiguration,
       ".stream.264.quarvel-temp and the temporary file .stream.264.quarvel-temp of stream.264 would be written to one "
       "file"},
      {"-rec 1 ./recon0.yuv", kBadConfiguration, "recon0.yuv and ./recon0.yuv would be written to one file"},
      // A run writes each output under a temporary name first.
      {"-org 0 .clip.quarvel-part -rec 0 clip", kBadConfiguration,
       "writing the temporary file .clip.quarvel-part of clip would destroy .clip.quarvel-part"},
      {"-rec 0 r.yuv -rec 1 .r.yuv.quarvel-part", kBadConfiguration,
       ".r.yuv.quarvel-part and the temporary file .r.yuv.quarvel-part of r.yuv would be written to one file"},
      {"-bf .out.yuv.quarvel-part -rec 0 out.yuv", kBadConfiguration,
       ".out.yuv.quarvel-part and the temporary file .out.yuv.quarvel-part of out.yuv would be written to one file"},
      {"-bf ''", kBadConfiguration, "the output file has no name"},
      {"-pf nameless.cfg", kBadConfiguration, "the output file has no name"},
      {"-pf falling.cfg", kBadConfiguration, "falling.map: segment 2 (7 65436) falls"},
      {"-org 0 absent.yuv", kFailure, "failed to open YUV input file absent.yuv"},
      {"-anasip 0 0 absent/bits.txt", kFailure, "cannot write absent/bits.txt: absent: No such file or directory"},
      {"-pf windows.cfg", kFailure, "cannot read picture params", ".stream.264.quarvel-temp"},
      {"-frms 12", kBadConfiguration, "YUV input file source0.yuv holds too few frames: 11 of the 12"},
      {"-org 0 /dev/stdin", kFileEnded, "/dev/stdin holds too few frames: 9 of the 11", partial, shortPipe},
      {"-org 0 /dev/stdin -anasip 0 0 bits.txt", kFileEnded, "/dev/stdin", partial, shortPipe},
      {"-org 0 /dev/stdin -anasip 0 0 earlier-bits.txt", kFileEnded, "/dev/stdin", partial, shortPipe},
      // A temporary file that the run has not written to yet goes.
      {"-rec 0 /dev/full", kFailure, "/dev/full", ".stream.264.quarvel-temp"},
      {"-anasip 0 0 /dev/full", kFailure, "/dev/full", partial},
  };
  const Encoding encoding({.layers = {"", ""}});
  encoding.write("nameless.cfg", encoding.read("main.cfg") + "OutputFile\n");
  std::string fallingMain = encoding.read("main.cfg");
  fallingMain.replace(fallingMain.find("layer1.cfg"), 10, "falling-layer1.cfg");
  encoding.write("falling.cfg", fallingMain);
  encoding.write("falling-layer1.cfg", encoding.read("layer1.cfg") +
                                           "InterLayerPred 2\nLumaToneMapMode 3\nLumaToneMapFile falling.map\n"
                                           "ChromaToneMapMode 4\n");
  encoding.write("falling.map", "7 600 7 65436\n");
  // A crop file with windows for two of the pictures.
  std::string windowsMain = encoding.read("main.cfg");
  windowsMain.replace(windowsMain.find("layer1.cfg"), 10, "windows-layer1.cfg");
  encoding.write("windows.cfg", windowsMain);
  encoding.write("windows-layer1.cfg", encoding.read("layer1.cfg") + "UseESS 2\nESSPicParamFile two.dat\n");
  encoding.write("two.dat", "0,0,64,64\n0,0,64,64\n");
  encoding.write("earlier-bits.txt", "1000 2000 ");
  encoding.write(".clip.quarvel-part", encoding.read("source0.yuv"));
  std::map<std::string, Bytes> before;
  for (const std::string& name : encoding.listFiles()) before[name] = encoding.read(name);
  for (const Case& bad : cases) {
    const Outcome outcome = encoding.run(bad.input + encoding.getCommand(bad.options));
    EXPECT_EQ(outcome.status, bad.status) << bad.options;
    EXPECT_TRUE(outcome.mentions(bad.message)) << bad.options << "\n" << outcome.errors;
    std::string outputs;
    for (const std::string& name : encoding.listFiles()) {
      if (before.contains(name)) {
        ASSERT_TRUE(encoding.read(name) == before[name]) << bad.options << ": " << name << " changed";
        continue;
      }
      outputs += (outputs.empty() ? "" : " ") + name;
      encoding.remove(name);
    }
    EXPECT_EQ(outputs, bad.outputs) << bad.options;
  }
}

using Files = std::map<std::string, Bytes>;

Files takeSnapshot(const Workspace& workspace) {
  Files files;
  for (const std::string& name : workspace.listFiles()) files[name] = workspace.read(name);
  return files;
}

// The files that are new, changed or gone since the snapshot.
std::string findChanges(const Workspace& workspace, const Files& before) {
  std::string changes;
  for (const std::string& name : workspace.listFiles()) {
    if (!before.contains(name) || workspace.read(name) != before.at(name)) changes += " " + name;
  }
  for (const auto& [name, content] : before) changes += workspace.has(name) ? "" : " " + name;
  return changes;
}

// An output that cannot be created fails the run before any output is created or emptied.
TEST(EncoderProgram, AnOutputThatCannotBeCreatedLeavesTheEarlierRunsFiles) {
  for (const Row& row : {kSingleLayer, Row{.layers = {"", ""}, .main = "FramesToBeEncoded=2"}}) {
    const Encoding encoding(row);
    encoding.encode();
    encoding.succeed("mkdir folder .blocked.yuv.quarvel-part");
    const std::string top = std::to_string(encoding.getTop());
    const std::pair<std::string, std::string> cases[] = {
        {"-rec " + top + " absent/r.yuv", "cannot write absent/r.yuv: absent: No such file or directory"},
        {"-bf absent/s.264", "cannot write absent/s.264: absent: No such file or directory"},
        {"-bf folder", "cannot write folder: it is a folder"},
        // The temporary name is taken by something that cannot be removed.
        {"-rec " + top + " blocked.yuv", "failed to open YUV output file .blocked.yuv.quarvel-part"}};
    for (const auto& [options, message] : cases) {
      const Files before = takeSnapshot(encoding);
      const std::string where = std::to_string(row.layers.size()) + " layers, " + options;
      const Outcome outcome = encoding.tryEncode(options);
      EXPECT_EQ(outcome.status, kFailure) << where;
      EXPECT_TRUE(outcome.mentions(message)) << where << "\n" << outcome.errors;
      EXPECT_EQ(findChanges(encoding, before), "") << where << ": these files were created, changed or removed";
    }
  }
}

// What a run leaves of its output when it fails at some point, or is stopped, is only under temporary names.
TEST(EncoderProgram, ARunThatFailsOrIsStoppedLeavesTheEarlierRunsFiles) {
  struct Case {
    std::string name;
    std::string command;  // with a % for the encoder's command line
    int status;
    std::string message;  // none when a signal stops the run
  };
  // The reconstructions cannot grow to their size. A shell reports a program that a signal ends as 128 + the signal.
  const Case cases[] = {
      {"short source", "head -c 50000 source0.yuv | % -org 0 /dev/stdin", kFileEnded, "holds too few frames"},
      {"write error", "sh -c 'ulimit -f 40; trap \"\" XFSZ; %'", kFailure, "File too large"},
      {"stopped by a signal", "sh -c 'ulimit -f 40; %'", static_cast<int8_t>(128 + SIGXFSZ), ""},
  };
  // Without tone maps, the source of layer 0 is read as the coding goes.
  const Row twoLayers{.layers = {"", kDyadic + "LumaToneMapMode=0 ChromaToneMapMode=0"}};
  for (const Row& row : {Row{.main = avcMode()}, twoLayers}) {
    const Encoding encoding(row);
    encoding.encode();
    const Files before = takeSnapshot(encoding);
    for (const Case& test : cases) {
      const std::string where = std::to_string(row.layers.size()) + " layers, " + test.name;
      std::string command = test.command;
      command.replace(command.find('%'), 1, encoding.getCommand());
      const Outcome outcome = encoding.run(command);
      EXPECT_EQ(outcome.status, test.status) << where << "\n" << outcome.errors;
      EXPECT_TRUE(outcome.mentions(test.message)) << where << "\n" << outcome.errors;
      for (const auto& [name, content] : before) {
        ASSERT_TRUE(encoding.has(name) && encoding.read(name) == content) << where << ": " << name << " changed";
      }
      for (const std::string& name : encoding.listFiles()) {
        if (before.contains(name)) continue;
        EXPECT_TRUE(name.ends_with(".quarvel-part") || name.ends_with(".quarvel-temp")) << where << ": " << name;
        if (!test.message.empty()) {
          EXPECT_TRUE(outcome.mentions(name)) << where << ": the message leaves out " << name;
        }
        encoding.remove(name);
      }
      if (!test.message.empty()) {
        EXPECT_TRUE(outcome.mentions("the files of an earlier run are unchanged")) << where;
      }
    }
  }
}

// Devices and pipes are written as the data comes, and a link keeps leading to the file that takes the output.
TEST(EncoderProgram, WritesDevicesAndPipesDirectlyAndKeepsLinks) {
  for (const Row& row : {Row{.main = avcMode()}, Row{.layers = {"", kDyadic}}}) {
    const Encoding encoding(row);
    const Bytes stream = encoding.encode(), recon = encoding.getRecon(encoding.getTop());
    const Files before = takeSnapshot(encoding);
    const std::string top = std::to_string(encoding.getTop());
    struct Case {
      std::string setup;
      std::string options;
      std::string copy;  // where the output arrives
      const Bytes* expected;
    };
    const std::string pipe = "mkfifo p.fifo && { timeout 60 cat p.fifo >copy & } && ";
    const Case cases[] = {
        {pipe, "-bf p.fifo", "copy", &stream},
        {pipe, "-rec " + top + " p.fifo", "copy", &recon},
        {"mkdir real && ln -s real/s.264 copy && ", "-bf copy", "real/s.264", &stream},
        {"", "-rec " + top + " /dev/null", "", nullptr},
        {"", "-bf /dev/null", "", nullptr},
    };
    for (const Case& test : cases) {
      // A run that waits for a pipe's reader for ever fails here.
      encoding.succeed(test.setup + "timeout 60 " + encoding.getCommand(test.options) + " && wait");
      if (test.expected) {
        EXPECT_TRUE(encoding.read(test.copy) == *test.expected) << test.options << ": " << test.copy;
      }
      if (test.copy == "real/s.264") {
        EXPECT_TRUE(std::filesystem::is_symlink(encoding.getPath("copy"))) << test.options;
      }
      encoding.succeed("rm -rf p.fifo copy real");
      EXPECT_EQ(findChanges(encoding, before), "") << test.options;
    }
  }
}

// 16 macroblocks at a rate beyond the highest level, in both modes, and a layer whose inherited partitions no limit
// below keeps within its level 4: configuration errors, found before any file exists.
TEST(EncoderProgram, RefusesAConfigurationBeyondTheLevelsBeforeCreatingAFile) {
  const std::string rate = "FrameRate=100000 ";
  const Row rows[] = {
      {.layers = {"FrameRateIn=100000 FrameRateOut=100000"}, .main = rate},
      {.main = avcMode("A0*n{P0}", rate)},
      {.layers = {"SourceWidth=640 SourceHeight=368", "SourceWidth=1280 SourceHeight=720 InterLayerPred=1"},
       .main = "FramesToBeEncoded=2"}};
  for (const Row& row : rows) {
    const Encoding encoding(row);
    const Files before = takeSnapshot(encoding);
    const Outcome outcome = encoding.tryEncode();
    EXPECT_EQ(outcome.status, kBadConfiguration) << row.main;
    EXPECT_TRUE(outcome.mentions("level") && outcome.mentions("supported options")) << outcome.output << outcome.errors;
    EXPECT_EQ(findChanges(encoding, before), "") << row.main;
  }
}

TEST(EncoderProgram, FailsOnASecondIdrPictureOrAMissingReference) {
  const std::pair<std::string, std::string> cases[] = {{"A0P1", "exactly one IDR picture"},
                                                       {"A0*n{P0R-3}", "\nERROR: MISSING PICTURE for RPLR\n\n"},
                                                       {"A0*n{P0MN3}", "names no reference"}};
  for (const auto& [format, message] : cases) {
    const Outcome outcome = Encoding({.main = avcMode(format)}).tryEncode();
    EXPECT_EQ(outcome.status, kFailure) << format;
    EXPECT_TRUE(outcome.mentions(message)) << format;
  }
}

TEST(DecoderProgram, PrintsALineForEachSlice) {
  const Encoding encoding(kTwoLayers);
  encoding.encode();
  expectText(encoding.succeed("Ostrane stream.264 decoded.yuv"), R"(Quarvel 8.12 Decoder


  Frame    0 ( LId 0, TL X, QL 0, AVC-I, BId 1, AP 0, QP 30 )
  Frame    0 ( LId 1, TL 0, QL 0, SVC-I, BId 0, AP 1, QP 29 )
  Frame    2 ( LId 0, TL X, QL 0, AVC-P, BId 1, AP 0, QP 30 )
  Frame    2 ( LId 1, TL 0, QL 0, SVC-P, BId 0, AP 1, QP 29 )
  Frame    1 ( LId 1, TL 1, QL 0, SVC-B, BId-1, AP 0, QP 32 )

 3 frames decoded
)");
}

TEST(DecoderProgram, RepeatsFramesWhereTheOrderCountJumps) {
  const Encoding encoding({.main = "FramesToBeEncoded=5"});
  encoding.write("thin.264",
                 keepUnits(encoding.encode(), [](const StreamUnit& unit) { return unit.temporalLevel < 2; }));
  const std::vector<Bytes> frames = splitFrames(encoding.getRecon(0), encoding.getFormat(0));
  for (const std::string difference : {"1", "-1"}) {
    const std::string output = encoding.succeed("Ostrane thin.264 decoded.yuv " + difference);
    EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), frames[0] + frames[0] + frames[2] + frames[2] + frames[4],
                            encoding.getFormat(0)));
    EXPECT_NE(output.find("REPEAT FRAME\n"), std::string::npos);
    EXPECT_TRUE(output.ends_with("\n 5 frames decoded\n"));
  }
}

TEST(DecoderProgram, RepeatsNothingWhereTheOrderCountsRestart) {
  const Encoding encoding({"", {"IDRPeriod=4"}, "GOPSize=4 FramesToBeEncoded=13"});
  const Bytes decoded = encoding.decode(encoding.encode(), "1");
  EXPECT_TRUE(isSameVideo(decoded, encoding.getRecon(0), encoding.getFormat(0)));
}

// A stream that the decoder cannot take whole: what it writes, with which status and message.
TEST(DecoderProgram, WritesWhatItDecodedAndNamesWhatItCouldNot) {
  using Edit = std::function<std::vector<StreamUnit>(std::vector<StreamUnit>)>;
  struct Case {
    std::string name;
    std::vector<std::string> layers;
    std::string main;
    Edit edit;
    int status;
    std::string message;
    std::vector<int> frames;  // of the top layer's reconstruction, as the output holds them
  };
  const auto drop = [](std::function<bool(const StreamUnit&)> lost) {
    return [=](std::vector<StreamUnit> units) {
      std::erase_if(units, lost);
      return units;
    };
  };
  const auto append = [](const Bytes& data) {
    return [=](std::vector<StreamUnit> units) {
      units.push_back({.data = data});
      return units;
    };
  };
  const auto insertInTheMiddle = [](const Bytes& data) {
    return [=](std::vector<StreamUnit> units) {
      units.insert(units.begin() + std::ssize(units) / 2, {.data = data});
      return units;
    };
  };
  // Another stream before this one, as cat joins them.
  const auto prepend = [](const Bytes& stream) {
    return [=](std::vector<StreamUnit> units) {
      std::vector<StreamUnit> joined = splitUnits(stream);
      joined.insert(joined.end(), units.begin(), units.end());
      return joined;
    };
  };
  const auto isParameterSetOrSei = [](const StreamUnit& unit) { return unit.type >= 6 && unit.type <= 8; };
  // Quality levels of one dependency layer, whose scalable SEI describes layer 0 alone.
  const Bytes qualityStream = Encoding({.layers = {"", kFiner}, .main = "CgsSnrRefinement=1"}).encode();
  // A slice of a layer that the stream does not describe: dependency_id 2, quality_level 1.
  const Bytes undescribed = "\x74\x00\x09\x80\xAA"s;
  // Before the prefix unit of the access unit, or after it.
  const auto insert = [](int accessUnit, bool afterPrefix, const Bytes& data) {
    return [=](std::vector<StreamUnit> units) {
      units.insert(std::ranges::find(units, accessUnit, &StreamUnit::accessUnit) + afterPrefix, {.data = data});
      return units;
    };
  };
  const auto setProfile = [](char profile) {
    return [=](std::vector<StreamUnit> units) {
      std::ranges::find(units, 7, &StreamUnit::type)->data[1] = profile;
      return units;
    };
  };
  const auto allBut = [](int count, int missing) {
    std::vector<int> frames;
    for (int frame = 0; frame < count; frame++) {
      if (frame != missing) frames.push_back(frame);
    }
    return frames;
  };
  const Case cases[] = {
      {"top layer begins late",
       {"", kDyadic},
       "",
       drop([](const StreamUnit& unit) { return unit.dependencyId == 1 && unit.accessUnit < 2; }),
       kDecodingFailed,
       "11 pictures of layer 1 cannot be decoded: no IDR picture came before 9 of them, and the stream lost 2 of them",
       {}},
      // The pictures of the first stream have another size, and are counted although no picture of the top layer has
      // come before them.
      {"stream of quality levels joined before one of two layers",
       {"", kDyadic},
       "",
       prepend(qualityStream),
       kDecodingFailed,
       "11 pictures of layer 1 cannot be decoded: the stream lost them",
       allBut(11, -1)},
      // Damage: the target stays layer 1, which the stream holds whole.
      {"slice of an undescribed layer at the end",
       {"", kDyadic},
       "",
       append(undescribed),
       kDecodingFailed,
       "units of layers that the stream does not describe were passed over: 1 of layer 2",
       allBut(11, -1)},
      // Without a scalable SEI, no SPS of the scalable profile: the stream describes its AVC layer alone.
      {"slice of an undescribed layer after the AVC layer alone",
       {""},
       avcMode(),
       append(undescribed),
       kDecodingFailed,
       "units of layers that the stream does not describe were passed over: 1 of layer 2",
       allBut(11, -1)},
      {"IDR slice of an undescribed layer in the middle",
       {"", kDyadic},
       "",
       insertInTheMiddle("\x75"s + undescribed.substr(1)),
       kDecodingFailed,
       "units of layers that the stream does not describe were passed over: 1 of layer 2",
       allBut(11, -1)},
      {"parameter sets alone",
       {"", kDyadic},
       "",
       drop([&](const StreamUnit& unit) { return !isParameterSetOrSei(unit); }),
       kDecodingFailed,
       "no frame was written",
       {}},
      // Its prefix unit arrives, and counts it.
      {"IDR picture lost",
       {""},
       "",
       drop([](const StreamUnit& unit) { return unit.type == 5; }),
       kDecodingFailed,
       "11 pictures of layer 0 cannot be decoded: no IDR picture came before 10 of them, and the stream lost 1 of them",
       {}},
      // Frames 5 to 7 follow the IDR picture, frame 8, in the stream.
      {"first of two IDR pictures lost",
       {"IDRPeriod=8", kDyadic + "IDRPeriod=8"},
       "",
       drop([](const StreamUnit& unit) { return unit.accessUnit == 0; }),
       kDecodingFailed,
       "4 pictures of layer 1 cannot be decoded",
       {5, 6, 7, 8, 9, 10}},
      // Layer 1 of the key picture with order count 8; the pictures before it in the stream arrive and are counted, and
      // so is the key picture, whose base arrives.
      {"key picture lost",
       {"", kDyadic},
       "GOPSize=8 FramesToBeEncoded=17",
       drop([](const StreamUnit& unit) { return unit.dependencyId == 1 && unit.accessUnit == 1; }),
       kDecodingFailed,
       "16 pictures of layer 1 cannot be decoded: a reference picture never came for 15 of them, and the stream lost 1",
       {0}},
      // Frames 2, 1 and 3 predict from frame 4; frame 8 is an IDR picture.
      {"key picture lost before an IDR picture",
       {"IDRPeriod=8", kDyadic + "IDRPeriod=8"},
       "",
       drop([](const StreamUnit& unit) { return unit.dependencyId == 1 && unit.accessUnit == 1; }),
       kDecodingFailed,
       "4 pictures of layer 1 cannot be decoded: a reference picture never came for 3 of them, and the stream lost 1",
       {0, 5, 6, 7, 8, 9, 10}},
      // Frames 4, 2, 1 and 3 come before the IDR picture, frame 8; frame 9 predicts from frame 10, which is lost where
      // its base arrives, as frame 0 is.
      {"IDR picture and the last key picture lost",
       {"IDRPeriod=8", kDyadic + "IDRPeriod=8"},
       "",
       drop([](const StreamUnit& unit) {
         return unit.dependencyId == 1 && (unit.accessUnit == 0 || unit.accessUnit == 9);
       }),
       kDecodingFailed,
       "7 pictures of layer 1 cannot be decoded: no IDR picture came before 4 of them, a reference picture never came "
       "for 1 of them, and the stream lost 2 of them",
       {5, 6, 7, 8}},
      // The picture of layer 1 over it is counted too.
      {"key picture of the base layer lost",
       {"", kDyadic},
       "",
       drop([](const StreamUnit& unit) { return unit.accessUnit == 1 && (unit.type == 1 || unit.type == 14); }),
       kDecodingFailed,
       "10 pictures of layer 1 cannot be decoded: a reference picture never came for them",
       {0}},
      {"key picture of the AVC layer lost",
       {""},
       "",
       drop([](const StreamUnit& unit) { return unit.accessUnit == 1 && (unit.type == 1 || unit.type == 14); }),
       kDecodingFailed,
       "9 pictures of layer 0 cannot be decoded: a reference picture never came for them",
       {0}},
      // The frames of those levels fill gaps in frame_num, but nothing that remains predicts from them.
      {"temporal levels dropped",
       {"", kDyadic},
       "GOPSize=8 FramesToBeEncoded=17",
       drop([](const StreamUnit& unit) { return unit.temporalLevel >= 2; }),
       0,
       "",
       {0, 4, 8, 12, 16}},
      {"last slice cut",
       {"", kDyadic},
       "FramesToBeEncoded=19",
       [](std::vector<StreamUnit> units) {
         units.back().data.resize(units.back().data.size() / 2);
         return units;
       },
       kDecodingFailed,
       "cannot decode the picture with order count 17 of layer 1",
       allBut(19, 17)},
      {"unit of an unknown type at the end",
       {"", kDyadic},
       "",
       append("\x02\x80"),
       kDecodingFailed,
       "NAL unit type 2 is not supported",
       allBut(11, -1)},
      // H.264 decodes types 12, 13, 16 to 19, 22 and 23 to nothing, but not 0 or a unit with its forbidden bit set.
      {"unit of type 0 at the end",
       {""},
       "",
       append("\x00\xFF\x80"s),
       kDecodingFailed,
       "NAL unit type 0 is not supported",
       allBut(11, -1)},
      {"filler data with its forbidden bit at the end",
       {""},
       "",
       append("\x8C\xFF\x80"),
       kDecodingFailed,
       "has a malformed header",
       allBut(11, -1)},
      // Frames 0 to 4 come before access unit 5.
      {"unit of type 0 after a prefix unit",
       {"", kDyadic},
       "",
       insert(5, true, "\x00\xFF\x80"s),
       kDecodingFailed,
       "NAL unit type 0 is not supported",
       {0, 1, 2, 3, 4}},
      {"unit of type 31 after a prefix unit",
       {"", kDyadic},
       "",
       insert(5, true, "\x1F\xFF\x80"),
       kDecodingFailed,
       "NAL unit type 31 is not supported",
       {0, 1, 2, 3, 4}},
      // H.264 begins what follows an end of sequence or of stream with an IDR access unit, as a joined stream does.
      {"end of stream in the middle",
       {"", kDyadic},
       "",
       insert(5, false, "\x0B"),
       kDecodingFailed,
       "6 pictures of layer 1 cannot be decoded: no IDR picture came before them",
       {0, 1, 2, 3, 4}},
      // The picture whose slice the end cuts off from its prefix unit counts once.
      {"end of stream between a prefix unit and its slice",
       {""},
       "",
       insert(5, true, "\x0B"),
       kDecodingFailed,
       "6 pictures of layer 0 cannot be decoded: no IDR picture came before 5 of them, and the stream lost 1 of them",
       {0, 1, 2, 3, 4}},
      {"end of sequence in the middle",
       {"", kDyadic},
       "",
       insert(5, false, "\x0A"),
       kDecodingFailed,
       "6 pictures of layer 1 cannot be decoded: no IDR picture came before them",
       {0, 1, 2, 3, 4}},
      // Frames 1 and 3 are the non-reference pictures of the first group, which the AVC layer's output waits for.
      {"non-reference pictures swapped",
       {""},
       "",
       [](std::vector<StreamUnit> units) { return swapAccessUnits(std::move(units), 3); },
       0,
       "",
       allBut(11, -1)},
      // Frame 3 then has the frame_num of frame 8, which H.264 allows only for the second field of a frame.
      {"non-reference picture after the next reference picture",
       {""},
       "",
       [](std::vector<StreamUnit> units) { return swapAccessUnits(std::move(units), 4); },
       kDecodingFailed,
       "1 pictures of layer 0 cannot be decoded: H.264 forbids the frame_num of them",
       allBut(11, 3)},
      // Frame 1 again after frame 3: a second frame of an order count that has been written.
      {"non-reference picture repeated after the next",
       {""},
       "",
       [](std::vector<StreamUnit> units) {
         std::vector<StreamUnit> copy;
         std::ranges::copy_if(units, std::back_inserter(copy),
                              [](const StreamUnit& unit) { return unit.accessUnit == 3; });
         units.insert(std::ranges::find(units, 5, &StreamUnit::accessUnit), copy.begin(), copy.end());
         return units;
       },
       kDecodingFailed,
       "1 pictures of layer 0 cannot be decoded: the output order had no place left for them",
       allBut(11, -1)},
      // Refinement units may be cut anywhere, but one whose parameter set never came is damaged, and so is the picture
      // that it would have refined: here the first.
      {"parameter set of refinement units lost",
       {"NumFGSLayers=2"},
       "",
       [](std::vector<StreamUnit> units) {
         const auto last =
             std::find_if(units.rbegin(), units.rend(), [](const StreamUnit& unit) { return unit.type == 8; });
         units.erase(std::next(last).base());
         return units;
       },
       kDecodingFailed,
       "cannot read SH: pic_parameter_set_id (no such parameter set)",
       {}},
      // The stream ends with a prefix unit whose slice it lost.
      {"last AVC slice lost",
       {""},
       "",
       [](std::vector<StreamUnit> units) {
         units.pop_back();
         return units;
       },
       kDecodingFailed,
       "1 pictures of layer 0 cannot be decoded: the stream lost them",
       allBut(11, 9)},
      {"High 10", {""}, "", setProfile(110), kDecodingFailed, "SPS: profile_idc 110 is not supported", {}},
      {"High 4:4:4", {""}, "", setProfile(-12), kDecodingFailed, "SPS: profile_idc 244 is not supported", {}},
  };
  for (const Case& test : cases) {
    const Encoding encoding({.layers = test.layers, .main = test.main});
    encoding.write("edited.264", joinUnits(test.edit(splitUnits(encoding.encode()))));
    // A run that writes no frame leaves the file as it was.
    encoding.write("decoded.yuv", "earlier");
    const Outcome outcome = encoding.run("Ostrane edited.264 decoded.yuv");
    EXPECT_EQ(outcome.status, test.status) << test.name;
    EXPECT_TRUE(outcome.mentions(test.message)) << test.name << "\n" << outcome.errors;
    EXPECT_EQ(outcome.mentions("no frame was written: decoded.yuv is left as it was"), test.frames.empty())
        << test.name;
    const VideoFormat format = encoding.getFormat(encoding.getTop());
    const std::vector<Bytes> recon = splitFrames(encoding.getRecon(encoding.getTop()), format);
    Bytes expected;
    for (const int frame : test.frames) expected += recon[frame];
    const Bytes decoded = encoding.read("decoded.yuv");
    EXPECT_TRUE(expected.empty() ? testing::AssertionResult(decoded == "earlier")
                                 : isSameVideo(decoded, expected, format))
        << test.name;
    EXPECT_TRUE(outcome.output.ends_with("\n " + std::to_string(test.frames.size()) + " frames decoded\n"))
        << test.name;
  }
}

// Filler data, a sequence parameter set extension, an auxiliary picture and the reserved types, in every place: before
// an access unit, between a prefix unit and its slice, between an AVC slice and its suffix unit, and between the
// fragments of a refinement slice.
TEST(DecoderProgram, PassesOverUnitsThatH264DecodesToNothing) {
  const Row rows[] = {
      {"single layer", {""}, avcMode()},
      {"slice groups below refinement fragments",
       {"NumSlicGrpMns1=1 SlcGrpMapType=1", kDyadic + "QP=36 NumFGSLayers=2 FGSGroupingSize=4"},
       "",
       "-pd 1"},
      {"quality levels of the AVC layer", {"", kFiner, kFiner + "QP=18"}, "CgsSnrRefinement=1"},
  };
  constexpr char kTypes[] = {12, 13, 16, 17, 18, 19, 22, 23};
  for (const Row& row : rows) {
    const Encoding encoding(row);
    std::vector<StreamUnit> units;
    for (StreamUnit& unit : splitUnits(encoding.encode())) {
      for (const char type : kTypes) units.push_back({.data = type + "\xFF\xFF\x80"s});
      units.push_back(std::move(unit));
    }
    encoding.write("padded.264", joinUnits(units));
    const Outcome outcome = encoding.run("Ostrane padded.264 decoded.yuv");
    EXPECT_EQ(outcome.status, 0) << row.name << "\n" << outcome.errors;
    const int top = encoding.getTop();
    EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), encoding.getRecon(top), encoding.getFormat(top))) << row.name;
  }
}

TEST(DecoderProgram, ReadsAStreamFromAPipe) {
  const Encoding encoding(kTwoLayers);
  encoding.encode();
  encoding.succeed("cat stream.264 | Ostrane /dev/stdin decoded.yuv");
  EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), encoding.getRecon(1), encoding.getFormat(1)));
}

TEST(DecoderProgram, ArgumentFormsAndStatuses) {
  struct Case {
    std::string arguments;
    int status;
    bool printsUsage = false;
  };
  const Case cases[] = {
      {"stream.264", kBadCommandLine, true},
      {"stream.264 out.yuv -EC 0", 0},
      {"stream.264 out.yuv -ec 4", kBadCommandLine, true},
      {"stream.264 out.yuv -ec", kBadCommandLine, true},
      {"stream.264 out.yuv 0", kBadCommandLine},
      {"stream.264 out.yuv 5 ignored words", 0},
      {"stream.264 out.yuv 5 -ec 3", 0},
      {"stream.264 out.yuv 5 -ec 0", kBadCommandLine, true},
      {"absent.264 main.cfg", kFailure},
      {"stream.264 stream.264", kFailure},
      // The output is created with the first frame, but checked before decoding starts.
      {"stream.264 absent/out.yuv", kFailure},
      {"stream.264 .", kFailure},
      {"stream.264 /dev/full", kDecodingFailed},
      {"cut.264 out.yuv", kDecodingFailed},
  };
  const Encoding encoding(kSingleLayer);
  const Bytes stream = encoding.encode(), otherFile = encoding.read("main.cfg");
  encoding.write("cut.264", stream.substr(0, 100));
  for (const Case& test : cases) {
    const Outcome outcome = encoding.run("Ostrane " + test.arguments);
    EXPECT_EQ(outcome.status, test.status) << test.arguments;
    EXPECT_EQ(outcome.mentions("usage: Ostrane BitstreamFile YuvOutputFile [MaxPocDiff] [-ec <1..3>]\n\n"),
              test.printsUsage)
        << test.arguments;
  }
  EXPECT_TRUE(encoding.read("stream.264") == stream && encoding.read("main.cfg") == otherFile);
}

}  // namespace
}  // namespace quarvel
