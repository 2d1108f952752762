#pragma once

namespace quarvel {

inline constexpr char kVersionText[] = "8.12";

}  // namespace quarvel
