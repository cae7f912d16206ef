// Where an uncompressed picture's pixels lie, by its own header, against the bytes the file has.
// A DPX reader handed a file whose image data starts past its end, or ends before the pixels the
// header declares, reads what is there and leaves the rest as it found it: another picture each
// run. And a few bytes that claim 8192 x 8192 pixels would have the whole picture allocated before
// any reader notices. So the header is walked here first, and a file whose pixels it does not
// hold is refused before anything is allocated for them.
#pragma once

#include <string>
#include <string_view>

namespace orvik::host {

// Empty when the file is of no format looked at here (`formatName` is the name OpenImageIO opened
// it as: "dpx", "targa" and "tiff" are looked at), or its header puts every pixel within the file
// (or says too little to tell, which the reader then judges). Else the reason, to follow the
// file's name in a sentence: "its DPX header puts the image data at byte ...".
std::string PixelDataProblem(const std::string& path, std::string_view formatName);

}  // namespace orvik::host
