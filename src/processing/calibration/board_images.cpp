/*
 * Draws ChArUco boards and single framed markers in grey through OpenCV's aruco module and expands
 * them to packed RGB. Parameters are checked before drawing, and exceptions from OpenCV are caught
 * and logged, so callers recognise failure by an empty image.
 */
#include "processing/calibration/board_images.h"

#include <stb_image_write.h>

#include <opencv2/aruco.hpp>
#include <opencv2/aruco/charuco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "processing/calibration/calibration_records.h"
#include "utils/log.h"

namespace Mirn {

namespace {

RgbImage to_rgb_image(const cv::Mat& gray) {
    cv::Mat rgb;
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    RgbImage image;
    image.width = rgb.cols;
    image.height = rgb.rows;
    image.pixels.resize(static_cast<size_t>(rgb.cols) * rgb.rows * 3);
    for (int y = 0; y < rgb.rows; ++y) {
        std::copy_n(rgb.ptr<uint8_t>(y), static_cast<size_t>(rgb.cols) * 3,
                    image.pixels.data() + static_cast<size_t>(y) * rgb.cols * 3);
    }
    return image;
}

}  // namespace

RgbImage draw_charuco_board_image(const Config::CalibrationBoard& board, int32_t& width, int32_t& height) {
    std::string why;
    if (!board_is_usable(board, &why)) {
        MIRN_LOG_ERROR("Cannot draw calibration board: %s", why.c_str());
        return {};
    }
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        MIRN_LOG_ERROR("Cannot draw calibration board at %d x %d pixels", width, height);
        return {};
    }
    try {
        const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(board.dictionary);
        // The settings count inner corners, so each direction has one square more. Rows run along
        // the image's x axis here: 5 rows and 8 columns make 6 squares across and 9 down.
        const cv::Ptr<cv::aruco::CharucoBoard> charuco =
            cv::aruco::CharucoBoard::create(board.rows + 1, board.cols + 1, board.square_length,
                                            board.square_length * board.marker_fill_ratio, dictionary);
        cv::Mat gray;
        charuco->draw(cv::Size(width, height), gray, 0, 1);
        if (board.rows < board.cols) {
            // Transposing and then flipping vertically is a quarter turn counter-clockwise. The 6
            // x 9 board becomes 9 wide and 6 high, so the caller's sizes have to be swapped to
            // match.
            cv::Mat turned;
            cv::transpose(gray, turned);
            cv::flip(turned, gray, 0);
            std::swap(width, height);
        }
        return to_rgb_image(gray);
    } catch (const cv::Exception& e) {
        MIRN_LOG_ERROR("Cannot draw calibration board: %s", e.what());
        return {};
    }
}

bool save_charuco_board_png(const std::string& path, const Config::CalibrationBoard& board) {
    // Rows give the width, as in the drawing call, which keeps the squares square: 5 rows and 8
    // columns ask for 768 x 1152 and come back as 1152 x 768. The file is written with the image's
    // own sizes for that reason.
    int32_t width = (board.rows + 1) * 128;
    int32_t height = (board.cols + 1) * 128;
    const RgbImage image = draw_charuco_board_image(board, width, height);
    if (image.empty()) return false;
    if (!stbi_write_png(path.c_str(), image.width, image.height, 3, image.pixels.data(), image.width * 3)) {
        MIRN_LOG_ERROR("Failed to write calibration board image %s", path.c_str());
        return false;
    }
    return true;
}

RgbImage draw_marker_image(int32_t id, int32_t dictionarySize, int32_t bits, int32_t size) {
    if (size < 16 || size > 16384 || dictionarySize < 1 || dictionarySize > 1024 || bits < 3 || bits > 8 || id < 0 ||
        id >= dictionarySize) {
        MIRN_LOG_ERROR("Cannot draw marker %d of %d markers of %d bits at %d pixels", id, dictionarySize, bits, size);
        return {};
    }
    try {
        const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::generateCustomDictionary(dictionarySize, bits, 0);
        // At size 256 the frame is 32 and the marker 192; 31 white pixels on each side make 254,
        // and the outline brings it to 256. At the minimum of 16 the frame is 2, which leaves one
        // white pixel beside the outline.
        const int32_t frame = size / 8;
        cv::Mat marker;
        cv::aruco::drawMarker(dictionary, id, size - 2 * frame, marker, 1);
        cv::Mat white, framed;
        cv::copyMakeBorder(marker, white, frame - 1, frame - 1, frame - 1, frame - 1, cv::BORDER_CONSTANT,
                           cv::Scalar(255));
        cv::copyMakeBorder(white, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        return to_rgb_image(framed);
    } catch (const cv::Exception& e) {
        MIRN_LOG_ERROR("Cannot draw marker %d: %s", id, e.what());
        return {};
    }
}

}  // namespace Mirn
