#pragma once
// The image-transfer settings of a stream (`image_transfer_settings` of the panorama-video stream
// record): how its pictures are converted, delayed, filtered and watched. The record and its
// enumerations are the generated ones; the transfers name them without the Config:: prefix.

#include "generated_settings/panorama_video_settings.h"

namespace Mirn {

using Config::BayerPattern;     // RGGB, BGGR, GBRG
using Config::BlurKernel;
using Config::CurveData;        // cubic Bezier colour curve over 0..1, points p1..p4
using Config::FilterSettings;
using Config::FilterType;
using Config::ImageTransferSettings;
using Config::Mono8ColorMode;
using Config::Raw10ColorMode;

}  // namespace Mirn
