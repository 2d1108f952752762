/*
 * Applies the command line to the configuration, driven by a table in which an option has a
 * prefix, a scope, a number of values and a function. parseCommandLine repeats takeOption, which
 * finds the table row, cuts out the values, calls the function with a Use and shortens the
 * arguments, until none are left. Options act at once and from left to right, so a later one can
 * override an earlier one, and -pf puts the fields that have keys back before it applies its file.
 * The configuration as a whole is checked after the last argument.
 */
#include <string_view>
#include <type_traits>

#include "common/base/report.h"
#include "encoder/avc/avc_sequence.h"
#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder_app/config_reader.h"
#include "encoder_app/param_entry.h"

namespace quarvel {
namespace {

// One use of an option: its values, behind the layer index if it has one, and what it may change.
struct Use {
  EncoderConfigReader& reader;
  EncoderConfig& config;
  LayerConfig& layer;
  // Exactly the option's number of values, as takeOption has made sure; `at` counts from 0 behind
  // the layer index.
  std::span<const std::string> values;
  ResultCode result = ResultCode::Ok;

  int integer(int at = 0) const { return toInteger(values[at]); }
  double real(int at = 0) const { return toReal(values[at]); }
  // Functions in the table return nothing, so a failure is left in `result`, where takeOption
  // looks after the call.
  void fail(const char* reason) { result = reportFailure(ResultCode::Failure, "%s", reason); }
};

// Run options act once and see layer 0 as their layer; a OneLayer option has the layer index as
// its first argument; AllLayers options act on kMaxLayers records, whatever number of layers is
// configured.
enum class Scope { Run, OneLayer, AllLayers };

struct Option {
  std::string_view prefix;  // every argument that starts with it is this option
  Scope scope;
  // Without the layer index: -dqp counts 2 but takes three arguments.
  size_t valueCount;
  void (*apply)(Use&);
};

// Gives one number to all the fields named, so "-rcdo 1" sets four of them. A bool field becomes
// true for any number but 0.
template <auto... kFields>
void setRun(Use& use) {
  ((use.config.*kFields = use.integer()), ...);
}

template <auto kField>
void setLayer(Use& use) {
  auto& field = use.layer.*kField;
  if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, bool>) {
    field = use.integer() != 0;  // unlike a key, an option takes any value but 0 as 1
  } else {
    // Other types are parsed as the value of a key would be, and a value that is refused ends the
    // run through `result`.
    use.result = ParamEntry{"", &field}.setValue(use.values[0]);
  }
}

template <auto kArray>
void setElement(Use& use) {
  auto& elements = use.layer.*kArray;
  // For -dqp the layer index is gone already: "-dqp 1 2 3.5" sets element 2 of layer 1 to 3.5. The
  // index comes from the command line, so it is checked before use.
  const int index = use.integer(0);
  if (index < 0 || index >= std::ssize(elements)) return use.fail("temporal level or stage out of range");
  elements[index] = use.real(1);
}

void setFourTaps(Use& use) {
  use.config.m_i4TapMotionCompensationY = use.integer();
  // Turning four taps on switches the other luma setting off, so order matters: a later -rcdo-mc-y
  // sets that again.
  if (use.integer() != 0) use.config.m_iRCDOMotionCompensationY = 0;
}

// Fills all levels from a start, a first step and an amount added for each further level: "-xdqp 3
// 2 1" gives 3, 5, 6, 7 and so on, as level 2 is 3 + (2 + 1 * 1).
void setCascade(Use& use) {
  auto& deltas = use.layer.m_adDQP4TLevel;
  use.layer.m_bExplicitQPCascading = true;
  deltas[0] = use.real(0);
  for (int level = 1; level < std::ssize(deltas); level++) {
    deltas[level] = use.real(0) + (use.real(1) + (level - 1) * use.real(2));
  }
}

// The mode doubles as the mark that the layer has a rate file, so a second -anafgs or -encfgs for
// it is refused instead of replacing the first.
void setRateFile(Use& use, FgsRateFileMode mode) {
  if (use.layer.m_eFgsRateFileMode != FgsRateFileMode::Off) return use.fail("a layer takes one -anafgs or -encfgs");
  use.layer.m_eFgsRateFileMode = mode;
  use.layer.m_cFgsRateFile = use.values[1];
}

void analyseRates(Use& use) {
  use.layer.m_dNumFGSLayers = use.integer();
  setRateFile(use, FgsRateFileMode::Analyse);
}

void encodeToRate(Use& use) {
  use.layer.m_dFgsTargetRate = use.real();
  setRateFile(use, FgsRateFileMode::Encode);
}

void setResidualQp(Use& use) {
  use.layer.m_dQP = use.real();
  // A Use does not carry the index; the layer's place in the array gives it, which holds because
  // takeOption passes elements of that array.
  const auto index = &use.layer - use.config.m_acLayerConfig.data();
  std::printf("\n********** layer %1d - rqp = %f **********\n\n", static_cast<int>(index), use.real());
}

// Overwrites all elements of m_adMeQP, so an -mqp for one of them has to come later.
void setEveryQp(Use& use) {
  use.layer.m_dQP = use.layer.m_dMeQPLP = use.real();
  use.layer.m_adMeQP.fill(use.real());
}

void setMotionFile(Use& use) {
  use.layer.m_eMotionInfoMode = static_cast<MotionInfoMode>(use.integer());
  use.layer.m_cMotionInfoFile = use.values[1];
}

void setZeroWeights(Use& use) { use.config.m_cRefinementOverrides.zeroWeights = {use.integer(0), use.integer(1)}; }

void setFgsStructure(Use& use) {
  // -1 withdraws the override, so a later "-fs -1" undoes an earlier -fs; any other number becomes
  // the override.
  use.config.m_cRefinementOverrides.fgsEncStructure = use.integer() == -1 ? std::nullopt : std::optional(use.integer());
}

void setInterLayerRate(Use& use) {
  use.layer.m_bInterLayerRateGiven = true;
  use.layer.m_dInterLayerRate = use.real();
}

void analyseSip(Use& use) {
  use.layer.m_eSipAnalysisMode =
      use.integer() != 0 ? SipAnalysisMode::ForbidPrediction : SipAnalysisMode::KeepPrediction;
  use.layer.m_cSipAnalysisFile = use.values[1];
}

constexpr auto kBlockSizes = &EncoderConfig::m_iRCDOBlockSizes;
constexpr auto kLumaCompensation = &EncoderConfig::m_iRCDOMotionCompensationY;
constexpr auto kChromaCompensation = &EncoderConfig::m_iRCDOMotionCompensationC;
constexpr auto kDeblocking = &EncoderConfig::m_iRCDODeblocking;

// The first match wins, so an option stands before those that are a prefix of it.
constexpr Option kOptions[] = {
    {"-rcdo-bs", Scope::Run, 1, setRun<kBlockSizes>},
    {"-rcdo-mc-y", Scope::Run, 1, setRun<kLumaCompensation>},
    {"-rcdo-mc-c", Scope::Run, 1, setRun<kChromaCompensation>},
    {"-rcdo-mc", Scope::Run, 1, setRun<kLumaCompensation, kChromaCompensation>},
    {"-rcdo-db", Scope::Run, 1, setRun<kDeblocking>},
    {"-rcdo", Scope::Run, 1, setRun<kBlockSizes, kLumaCompensation, kChromaCompensation, kDeblocking>},
    {"-4tap-mc-y", Scope::Run, 1, setFourTaps},
    {"-kpm", Scope::Run, 1, setRun<&EncoderConfig::m_iEncodeKeyPictures>},
    {"-mgsc", Scope::Run, 1, setRun<&EncoderConfig::m_iMGSControl>},
    {"-mgsm", Scope::Run, 1, setRun<&EncoderConfig::m_iMGSKeyPicMotRef>},
    {"-eqpc", Scope::OneLayer, 1, setLayer<&LayerConfig::m_bExplicitQPCascading>},
    {"-dqp", Scope::OneLayer, 2, setElement<&LayerConfig::m_adDQP4TLevel>},
    {"-aeqpc", Scope::AllLayers, 1, setLayer<&LayerConfig::m_bExplicitQPCascading>},
    {"-adqp", Scope::AllLayers, 2, setElement<&LayerConfig::m_adDQP4TLevel>},
    {"-xdqp", Scope::AllLayers, 3, setCascade},
    {"-anafgs", Scope::OneLayer, 2, analyseRates},
    {"-encfgs", Scope::OneLayer, 2, encodeToRate},
    {"-bf", Scope::Run, 1, [](Use& use) { use.reader.setOutputFile(use.values[0]); }},
    {"-numl", Scope::Run, 1, setRun<&EncoderConfig::m_iNumLayers>},
    {"-ecmf", Scope::OneLayer, 1, [](Use& use) { use.layer.m_bCabac = use.integer() == 1; }},
    {"-rqp", Scope::OneLayer, 1, setResidualQp},
    {"-mqp", Scope::OneLayer, 2, setElement<&LayerConfig::m_adMeQP>},
    {"-lqp", Scope::OneLayer, 1, setEveryQp},
    {"-meqplp", Scope::OneLayer, 1, setLayer<&LayerConfig::m_dMeQPLP>},
    {"-ilpred", Scope::OneLayer, 1, setLayer<&LayerConfig::m_eInterLayerPred>},
    {"-mfile", Scope::OneLayer, 2, setMotionFile},
    {"-gop", Scope::Run, 1, setRun<&EncoderConfig::m_iGOPSize>},
    {"-iper", Scope::Run, 1, setRun<&EncoderConfig::m_iIntraPeriod>},
    {"-blid", Scope::OneLayer, 1, setLayer<&LayerConfig::m_iBaseLayerId>},
    {"-frms", Scope::Run, 1, setRun<&EncoderConfig::m_iFramesToBeEncoded>},
    {"-bcip", Scope::Run, 0, [](Use& use) { use.config.getLayer(0).m_bConstrainedIntraPred = true; }},
    {"-cl", Scope::OneLayer, 1, setLayer<&LayerConfig::m_iClosedLoop>},
    {"-ref", Scope::Run, 1, [](Use& use) { use.config.m_cRefinementOverrides.enhRef = use.real(); }},
    {"-ar", Scope::Run, 2, setZeroWeights},
    {"-fs", Scope::Run, 1, setFgsStructure},
    {"-pf", Scope::Run, 1, [](Use& use) { use.result = use.reader.readConfigFile(use.values[0]); }},
    {"-ds", Scope::OneLayer, 1, setInterLayerRate},
    {"-encsip", Scope::OneLayer, 1, setLayer<&LayerConfig::m_cEncSIPFile>},
    {"-anasip", Scope::OneLayer, 2, analyseSip},
    {"-tlidx", Scope::Run, 1, setRun<&EncoderConfig::m_bTLPicIdxEnable>},
    {"-tlnest", Scope::Run, 1, setRun<&EncoderConfig::m_bTLNestingFlag>},
    {"-fgsmot", Scope::OneLayer, 1, setLayer<&LayerConfig::m_iFGSMotion>},
    {"-org", Scope::OneLayer, 1, setLayer<&LayerConfig::m_cInputFile>},
    {"-rec", Scope::OneLayer, 1, setLayer<&LayerConfig::m_cReconFile>},
    {"-ec", Scope::OneLayer, 1, setLayer<&LayerConfig::m_bCabac>},
    {"-vlc", Scope::AllLayers, 0, [](Use& use) { use.layer.m_bCabac = false; }},
    {"-cabac", Scope::AllLayers, 0, [](Use& use) { use.layer.m_bCabac = true; }},
    {"-ci", Scope::Run, 1, setRun<&EncoderConfig::m_bConstrainedIntraUpsampling>},
    {"-pd", Scope::Run, 1, setRun<&EncoderConfig::m_bCycleAlignedFragments>},
};

// Applies the option at the front of the arguments, and removes it and its values from them.
ResultCode takeOption(EncoderConfigReader& reader, std::span<const std::string>& arguments) {
  const std::string& name = arguments.front();
  const Option* option =
      std::ranges::find_if(kOptions, [&](const Option& known) { return name.starts_with(known.prefix); });
  if (option == std::end(kOptions)) return reportFailure(ResultCode::Failure, "unknown option %s", name.c_str());
  // Values start behind the name and, for OneLayer, the layer index. "-lqp 1 30" has its first
  // value at 2 and one value, so three arguments must be there and three are removed below.
  const size_t firstValue = option->scope == Scope::OneLayer ? 2 : 1;
  if (arguments.size() < firstValue + option->valueCount) {
    return reportFailure(ResultCode::Failure, "option %s lacks a value", name.c_str());
  }
  const int firstLayer = option->scope == Scope::OneLayer ? toInteger(arguments[1]) : 0;
  if (firstLayer < 0 || firstLayer >= kMaxLayers) {
    return reportFailure(ResultCode::Failure, "option %s: there is no layer %d", name.c_str(), firstLayer);
  }

  EncoderConfig& config = reader.getConfig();
  const size_t layerCount = option->scope == Scope::AllLayers ? kMaxLayers : 1;
  for (LayerConfig& layer : std::span(config.m_acLayerConfig).subspan(firstLayer, layerCount)) {
    Use use{reader, config, layer, arguments.subspan(firstValue, option->valueCount)};
    option->apply(use);
    TRY(use.result);
  }
  arguments = arguments.subspan(firstValue + option->valueCount);
  return ResultCode::Ok;
}

}  // namespace

ResultCode EncoderConfigReader::parseCommandLine(std::span<const std::string> arguments) {
  if (arguments.empty()) return reportFailure(ResultCode::Failure, "no options given");
  while (!arguments.empty()) {
    // Covers -help too. Options before it have been applied by then, without the checks below.
    m_bHelpWanted = arguments.front().starts_with("-h");
    if (m_bHelpWanted) return ResultCode::Ok;
    TRY(takeOption(*this, arguments));
  }
  // Checked once at the end, so options may pass through combinations that would be refused on
  // their own.
  TRY(m_cConfig.check());
  // The sources that hold too few frames are all named before the run ends: the regular ones, and those copied.
  const ResultCode lengths = checkSourceLengths(m_cConfig);
  TRY(m_cSources.make(m_cConfig));
  TRY(lengths);
  // The configuration now names the copies, so the names that they replaced are added here.
  const std::vector<std::string>& copied = m_cSources.getCopiedNames();
  m_acFilesRead.insert(m_acFilesRead.end(), copied.begin(), copied.end());
  TRY(m_cConfig.buildToneMaps());
  return m_cConfig.m_bAVCMode ? AvcSequence::check(m_cConfig) : EncoderParameterSets::check(m_cConfig);
}

}  // namespace quarvel
