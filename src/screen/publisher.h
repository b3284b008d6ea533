// The publisher named on the closing notice, the help text and the envelope. Spelled as
// literals so that the fixed rows of the help and envelope tables can be built from them.
#pragma once

#define WM_PUBLISHER "Quillstone Software"
#define WM_PUBLISHER_STREET "88 Tinker Row"
#define WM_PUBLISHER_TOWN "Hollowmere, VT"  // town and state
#define WM_PUBLISHER_POSTCODE "05999"
inline constexpr const char* kPublisher = WM_PUBLISHER;
inline constexpr const char* kPublisherStreet = WM_PUBLISHER_STREET;
inline constexpr const char* kPublisherTown = WM_PUBLISHER_TOWN;
inline constexpr const char* kPublisherPostcode = WM_PUBLISHER_POSTCODE;
