/*
 * Prints the encoder's option list as one fixed block of text, which the single method here hands
 * to standard output in one call. The text is a plain literal and does not follow the option
 * parser by itself, so an option that is added, renamed or given another default has to be changed
 * here by hand as well.
 */
#include <cstdio>

#include "encoder_app/config_reader.h"

namespace quarvel {
namespace {

// Everything between the opening usage( and the closing )usage" is printed as it stands: line
// breaks and leading spaces count, and a code comment placed inside would show up in the help. The
// delimiter word lets the text hold parentheses and quotes freely. The ordinary literal after it
// is joined on at compile time; its \n are real escapes, which a raw literal would print as two
// characters.
constexpr const char* kUsage = R"usage(
 supported options:

  -pf     Parameter File Name

  -bf     BitStreamFile
  -frms   Number of total frames
  -gop    GOPSize - GOP size (2,4,8,16,32,64, default: 1)
  -iper   Intra period (default: -1) : must be a power of 2 of GOP size (or -1)
  -numl   Number Of Layers
  -cabac  CABAC for all layers as entropy coding mode
  -vlc    VLC for all layers as entropy coding mode
  -ecmf   (Layer) (entropy_coding_mod_flag)
  -org    (Layer) (original file)
  -rec    (Layer) (reconstructed file)
  -ec     (Layer) (entropy coding mode)
  -rqp    (Layer) (ResidualQP)
  -mqp    (Layer) (Stage) (MotionQP)
  -lqp    (Layer) (ResidualAndMotionQP)
  -meqplp (Layer) (MotionQPLowpass)
  -ilpred (Layer) (InterLayerPredictionMode)
  -blid   (Layer) (BaseLayerId)
  -mfile  (Layer) (Mode) (MotionInfoFile)
  -anafgs (Layer) (NumFGSLayers) (File for storing FGS parameters)
  -encfgs (Layer) (bit-rate in kbps) (File with stored FGS parameters)
  -cl     (Layer) (ClosedLoopParameter)
  -ds     (Layer) (Rate for inter-layer prediction)
  -fgsmot (Layer) (FGSMotionRefinementMode) [0: no, 1: HP only, 2: all]
  -bcip   Constrained intra prediction for base layer (needed for single-loop) in scripts
  -anasip (Layer) (SIP Analysis Mode)[0: persists all inter-predictions, 1: forbids all inter-prediction.] (File for storing bits information)
  -encsip (Layer) (File with stored SIP information)
  -tlnest (TlevelNestingFlag)[0: temporal level nesting constraint is not applied, 1: the nesting constraint is applied.]
  -tlidx (Tl0PicIdxPresentFlag)[0: tl0_pic_idx is not present, 1: tl0_pic_idx is present.]
  -ciu    (Constrained intra upsampling)[0: no, 1: yes]
  -ref    (enhRef)    Enhancement reference weighting for ME [default: 0.0]
  -fs     (encStruct) FGS coding structure selection [0: Optimized FGS syntax structure 1: Standard structure]
  -ar     (wZBlock) (wZCoeff) Zero block and zero coefficient weightings [default: 32 32]
  -pd     (mode)      Cycle aligned fragments (CAF) is used [0: no, 1: yes]
  -rcdo-bs   (value)  RDCO block size restriction     (0:off,1:ELonly,2:on)
  -rcdo-mc-y (value)  RDCO motion compensation luma   (0:off,1:ELonly,2:on)
  -rcdo-mc-c (value)  RDCO motion compensation chroma (0:off,1:ELonly,2:on)
  -rcdo-mc   (value)  RDCO motion compensation        (0:off,1:ELonly,2:on)
  -rcdo-db   (value)  RDCO deblocking                 (0:off,1:ELonly,2:on)
  -rcdo      (value)  RDCO (all components)           (0:off,1:ELonly,2:on)
  -4tap-mc-y (value)  4-tap motion compensation luma   (0:off,1:ELonly,2:on)
  -kpm       (mode) [0:only for FGS(default), 1:FGS&MGS, 2:always]
  -mgsctrl   (mode) [0:normal encoding(default), 1:EL ME, 2:EL ME+MC]
  -mgsmotr   (mode) [0:no MGS mot ref, 1:normal mot ref (default)
  -eqpc   (layer) (value)         sets explicit QP cascading mode for given layer [0: no, 1: yes]
  -dqp    (layer) (level) (value) sets delta QP for given layer and temporal level (in explicit mode)
  -aeqpc  (value)                 sets explicit QP cascading mode for all layers  [0: no, 1: yes]
  -adqp   (level) (value)         sets delta QP for all layers and given temporal level (in explicit mode)
  -xdqp   (DQP0) (DDQP1) (DDQPN)  sets delta QP for all layers (in explicit mode)
  -h       Print Option List)usage"
                               " \n\n";

}  // namespace

// fputs does not read the text as a format, so a percent sign may be added to the list, and it
// appends no line break, so those at the end come from kUsage. The text goes wherever stdout leads
// at the time of the call; the main program therefore releases or places its held report first.
void EncoderConfigReader::printUsage() { std::fputs(kUsage, stdout); }

}  // namespace quarvel
