#pragma once

class QFFilePath;
class QFFileType;
class QFList;

// The eight kinds of image file. Each type is made on its first request and kept for the
// process (titles translated with the comment "Images"); the list holds TIFF, PNG, GIF, BMP,
// JPEG, QBF, ICO and TGA in this order. QBF is the framework's own uncompressed bitmap: a
// big-endian header (2 bytes unread, the pixel offset D counted from byte 4, width W, height H)
// and 4 × W × H bytes of BGRA pixels from byte 4 + D, bottom row first.
//
// User-interface thread only.
//
//     QFRegisterImageFileTypes();
//     if (QFIsImageFile(path)) ...

QFFileType* QFTIFFFileType();
QFFileType* QFPNGFileType();
QFFileType* QFGIFFileType();
QFFileType* QFICOFileType();
QFFileType* QFBMPFileType();
QFFileType* QFTGAFileType();
QFFileType* QFJPEGFileType();
QFFileType* QFQBFFileType();

/** The eight types, the same list on every request. */
QFList* QFImageFileTypes();
/** Whether the path's file type is one of the image file types. */
bool QFIsImageFile(QFFilePath* path);
/** Registers the eight types with the process-wide file-type registry. */
void QFRegisterImageFileTypes();
