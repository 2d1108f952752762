#pragma once

#include <functional>

#include "common/io/raw_file.h"
#include "common/picture/picture_buffer.h"

// Debugging aids: any picture as one frame of an 8-bit raw video file.

namespace quarvel {

ResultCode writeFile8Bit(RawFile& file, const PictureBuffer& picture);
ResultCode readFile8Bit(RawFile& file, PictureBuffer& picture);

// A residual of 0 becomes mid-grey, except in the macroblocks for which isIntra(row, column) holds: those are samples.
ResultCode writeResidualFile(RawFile& file, const PictureBuffer& residual,
                             const std::function<bool(int, int)>& isIntra = {});

}  // namespace quarvel
