#pragma once

/** The process-wide object slot; never filled, so callers must accept null. */
void* QFGetProcessObject();
