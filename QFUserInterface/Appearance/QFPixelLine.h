#pragma once

class QFGraphicsContext;

/**
 * A one-pixel line in the context's colour that covers both its end pixels, as the lines of
 * the classic look always did: a later line drawn over a shared corner owns it. Coordinates are
 * taken down to whole pixels. Straight lines are one fill; slanted ones go pixel by pixel (they
 * are a few pixels long in every drawing here), longer ones than a surface side is wide fall
 * back to the context's own line.
 */
void QFDrawPixelLine(QFGraphicsContext* context, float x1, float y1, float x2, float y2);
