/*
 * Reads the main configuration file, the layer files that it names and their side files into the
 * coding parameters. A configuration text is split into key and value pairs, the fields that have
 * keys are put back to their defaults, and the pairs are then applied in file order. The main file
 * must be applied before its layers, since it gives their number, and a layer's keys before its
 * side files, since they give the names and counts for these. The first failure ends the reading.
 */
#include "encoder_app/config_reader.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/base/report.h"
#include "common/syntax/pic_parameter_set.h"
#include "encoder_app/config_keys.h"

namespace quarvel {
namespace {

struct Setting {
  std::string key;
  std::string value;
};

// A line has room for four words, of which the last two are ignored. None if it has more.
std::optional<Setting> readLine(std::string_view line) {
  // loadTextFile reads in binary mode, so lines of a CRLF file still end in a carriage return,
  // which would otherwise become part of a word.
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::array<std::string, 4> words;
  size_t current = 0;
  for (char character : line.substr(0, line.find('#'))) {
    if (character != ' ' && character != '\t') {
      words[current] += character;
    } else if (current == words.size() - 1) {
      return std::nullopt;
    } else if (!words[current].empty()) {
      // Moves on only behind a word that has characters, so leading blanks and runs of blanks make
      // no empty words: "  QP   30 # note" gives QP and 30.
      current++;
    }
  }
  return Setting{words[0], words[1]};
}

ResultCode splitSettings(const std::string& name, const std::string& text, std::vector<Setting>& settings) {
  std::istringstream lines(text);
  int number = 1;
  for (std::string line; std::getline(lines, line); number++) {
    const std::optional<Setting> setting = readLine(line);
    if (!setting) return reportFailure(ResultCode::Failure, "%s, line %d: too many words", name.c_str(), number);
    if (!setting->key.empty()) settings.push_back(*setting);
  }
  return ResultCode::Ok;
}

// Fields that have no key keep what options gave them. Unknown keys are ignored.
ResultCode applySettings(const std::vector<Setting>& settings, const ParamTable& table, const ParamTable& defaults) {
  // Both tables come from the same key function, so equal indices mean the same field. The reset
  // comes first, or it would wipe out the values of the file. With a repeated key the last line
  // wins.
  for (size_t index = 0; index < table.size(); index++) table[index].copyValue(defaults[index]);
  for (const Setting& setting : settings) {
    const auto entry = std::ranges::find(table, setting.key, &ParamEntry::key);
    if (entry != table.end()) TRY(entry->setValue(setting.value));
  }
  return ResultCode::Ok;
}

// "x,y,width,height" for each picture, as many as the text gives before a line that holds none. Coding ends where it
// needs more.
std::vector<CropWindow> readPictureWindows(const std::string& text) {
  std::istringstream lines(text);
  std::vector<CropWindow> windows;
  for (;;) {
    CropWindow window;
    char commas[3] = {};
    lines >> window.x >> commas[0] >> window.y >> commas[1] >> window.width >> commas[2] >> window.height;
    if (!lines || commas[0] != ',' || commas[1] != ',' || commas[2] != ',') return windows;
    windows.push_back(window);
  }
}

void useAsSingleLayer(const MainFileValues& values, EncoderConfig& config) {
  config.m_iNumLayers = 0;
  LayerConfig& layer = config.getLayer(0);
  layer.m_cInputFile = values.inputFile;
  layer.m_cReconFile = values.reconFile;
  layer.m_cFormat = values.format;
}

}  // namespace

std::optional<std::string> loadTextFile(const std::string& name) {
  constexpr size_t kMaxSize = 64 << 20;
  std::ifstream file(name, std::ios::binary);
  std::string text;
  std::array<char, 4096> block;
  // Stops at the end of the file or at 64 MiB. Only the former sets eof, so a file of that size or
  // more gives none, as does one that could not be opened; an empty file gives an empty text.
  while (file && text.size() < kMaxSize) {
    file.read(block.data(), block.size());
    text.append(block.data(), file.gcount());
  }
  return file.eof() ? std::optional(text) : std::nullopt;
}

EncoderConfigReader::EncoderConfigReader(TextLoader loader) : m_cLoader(std::move(loader)) {
  m_cConfig.m_dFrameRate = 0;  // so that the check refuses a run without a main file
}

std::optional<std::string> EncoderConfigReader::load(const std::string& name) {
  m_acFilesRead.push_back(name);
  return m_cLoader(name);
}

ResultCode EncoderConfigReader::readConfigFile(const std::string& name) {
  const std::optional<std::string> text = load(name);
  if (!text) {
    std::printf("failed to open %s parameter file\n", name.c_str());
    return ResultCode::Failure;
  }
  std::vector<Setting> settings;
  TRY(splitSettings(name, *text, settings));
  EncoderConfig defaults;
  MainFileValues values, defaultValues;
  TRY(applySettings(settings, mainKeys(m_cConfig, values), mainKeys(defaults, defaultValues)));
  m_cOutputFile = values.outputFile;
  if (m_cConfig.m_bAVCMode) {
    useAsSingleLayer(values, m_cConfig);
    return ResultCode::Ok;
  }

  std::erase_if(settings, [](const Setting& setting) { return setting.key != "LayerCfg"; });
  if (std::ssize(settings) != m_cConfig.m_iNumLayers) {
    std::fprintf(stderr, "Could not locate all layer config files: check config file syntax\n");
  }
  // A count beyond the records is left for the check to refuse.
  settings.resize(kMaxLayers);
  for (int index = 0; index < std::min(m_cConfig.m_iNumLayers, kMaxLayers); index++) {
    LayerConfig& layer = m_cConfig.getLayer(index);
    layer.m_iLayerIndex = index;
    TRY(readLayerConfigFile(settings[index].value, layer));
    // A layer above the first that names no base takes the one right below it, for example layer 2
    // takes layer 1.
    if (!layer.hasBaseLayer() && index > 0) layer.m_iBaseLayerId = index - 1;
  }
  return ResultCode::Ok;
}

ResultCode EncoderConfigReader::readLayerConfigFile(const std::string& name, LayerConfig& layer) {
  const std::optional<std::string> text = load(name);
  if (!text) {
    std::printf("failed to open %s layer config file\n", name.c_str());
    return ResultCode::Failure;
  }
  std::vector<Setting> settings;
  TRY(splitSettings(name, *text, settings));
  // EncSIPFile has a key and would be reset with the others; a name given earlier is kept unless
  // the file gives one.
  const std::string earlierSipFile = layer.m_cEncSIPFile;
  LayerConfig defaults;
  TRY(applySettings(settings, layerKeys(layer), layerKeys(defaults)));
  if (layer.m_cEncSIPFile.empty()) layer.m_cEncSIPFile = earlierSipFile;

  EssConfig& ess = layer.m_cEss;
  // Windows have no key and are not reset above; without this, those of an earlier file would stay
  // when the present one uses another mode.
  ess.m_acPictureWindows.clear();
  if (ess.m_iExtendedSpatialScalability == 2) {
    const std::optional<std::string> windows = load(ess.m_cPicParamFile);
    if (!windows) {
      std::printf("failed to open resize parameter file %s\n", ess.m_cPicParamFile.c_str());
      return ResultCode::Failure;
    }
    ess.m_acPictureWindows = readPictureWindows(*windows);
  }
  TRY(readSliceGroupFile(layer));
  return readRoiFile(layer);
}

// Each line that is not blank starts with one value; the rest of the line is free text.
ResultCode EncoderConfigReader::readValues(const std::string& name, int64_t count, std::vector<int>& values) {
  const std::optional<std::string> text = load(name);
  if (!text) {
    std::printf("Error open file %s", name.c_str());
    return ResultCode::Failure;
  }
  std::istringstream lines(*text);
  while (std::ssize(values) < count) {
    int value = 0;
    // Extraction skips blank lines, and the rest of the line is dropped at the end of the loop:
    // the lines "4 first" and "7 second" give 4 and 7. `values` should come in empty, as its size
    // counts towards `count`.
    if (!(lines >> value)) {
      return reportFailure(ResultCode::Failure, "%s: value %zu is missing or no number", name.c_str(),
                           values.size() + 1);
    }
    values.push_back(value);
    lines.ignore(std::ssize(*text), '\n');
  }
  return ResultCode::Ok;
}

ResultCode EncoderConfigReader::readSliceGroupFile(LayerConfig& layer) {
  SliceGroupConfig& groups = layer.m_cSliceGroups;
  groups.m_aiRunLengthMinus1 = groups.m_aiTopLeft = groups.m_aiBottomRight = groups.m_aiSliceGroupId = {};
  const int lastGroup = groups.m_iNumSlicGrpMns1;
  if (lastGroup < 0 || lastGroup >= kMaxSliceGroups) {
    return reportFailure(ResultCode::InvalidValue, "NumSlicGrpMns1 must be in the range of [0..%d]",
                         kMaxSliceGroups - 1);
  }
  if (lastGroup == 0) return ResultCode::Ok;

  // One run length for each group: a last group of 2 means three values.
  if (groups.m_iSlcGrpMapType == 0)
    return readValues(groups.m_cSlcGrpCfgFileNm, lastGroup + 1, groups.m_aiRunLengthMinus1);
  if (groups.m_iSlcGrpMapType == 6) {
    // One id for each macroblock: 22 by 18 macroblocks need 396 values. The product is taken in 64
    // bits so that large dimensions do not overflow.
    const int64_t macroblocks = int64_t{layer.m_cFormat.widthInMbs()} * layer.m_cFormat.heightInMbs();
    return readValues(groups.m_cSlcGrpCfgFileNm, macroblocks, groups.m_aiSliceGroupId);
  }
  if (groups.m_iSlcGrpMapType == 2) {
    std::vector<int> corners;
    // The last group has no rectangle: a last group of 2 means four values, top left and bottom
    // right for group 0 and then for group 1.
    TRY(readValues(groups.m_cSlcGrpCfgFileNm, 2 * lastGroup, corners));
    for (size_t at = 0; at < corners.size(); at += 2) {
      groups.m_aiTopLeft.push_back(corners[at]);
      groups.m_aiBottomRight.push_back(corners[at + 1]);
    }
  }
  return ResultCode::Ok;
}

ResultCode EncoderConfigReader::readRoiFile(LayerConfig& layer) {
  layer.m_acRegions.clear();
  if (layer.m_iNumROI < 0 || layer.m_iNumROI > kMaxRegions) {
    return reportFailure(ResultCode::InvalidValue, "NumROI must be in the range of [0..%d]", kMaxRegions);
  }
  if (layer.m_iNumROI == 0) return ResultCode::Ok;
  std::vector<int> values;
  // A region takes three values: two regions need six, taken as 0 to 2 and 3 to 5.
  TRY(readValues(layer.m_cROICfgFileNm, 3 * layer.m_iNumROI, values));
  for (size_t at = 0; at < values.size(); at += 3) {
    layer.m_acRegions.push_back({values[at], values[at + 1], values[at + 2]});
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
