// Where an uncompressed picture's pixels lie, by its own header, against the bytes the file has.
// A DPX reader handed a file whose image data starts past its end, or ends before the pixels the
// header declares, reads what is there and leaves the rest as it found it: another picture each
// run. And a few bytes that claim 8192 x 8192 pixels would have the whole picture allocated before
// any reader notices. So the header is walked here first, and a file whose pixels it does not
// hold is refused before anything is allocated for them.
#pragma once

#include <string>

namespace orvik::host {

// DPX and TIFF files, known by their first bytes, looked at before any reader opens them (the DPX
// reader sizes what it holds from the header as it opens the file). Empty when the file is
// neither, or its header puts every pixel within the file (or says too little to tell, which the
// reader then judges). Else the reason, to follow the file's name in a sentence: "its DPX header
// puts the image data at byte ...".
std::string PixelDataProblem(const std::string& path);

// The same for a TGA file, which has no mark of its own: asked once OpenImageIO has opened the
// file as "targa", before its pixels are read.
std::string TgaPixelDataProblem(const std::string& path);

}  // namespace orvik::host
