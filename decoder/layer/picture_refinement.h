#pragma once

#include "decoder/layer/coded_picture.h"
#include "decoder/layer/layer_picture.h"
#include "decoder/store/decoded_picture_store.h"

namespace quarvel {

// Applies the refinement units of `coded` to a picture whose base quality is decoded: its records, its texture and its
// residual become those of the refined quality. `lists` are the picture's, and `store` holds their entries.
ResultCode refinePicture(LayerPicture& picture, const CodedPicture& coded, const PictureNeeds& needs,
                         const ReferenceLists& lists, const DecodedPictureStore& store);

}  // namespace quarvel
