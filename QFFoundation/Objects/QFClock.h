#pragma once

/** Seconds from a fixed origin as a double; only differences mean anything. Never decreases. */
double QFGetTime();
