#pragma once
// Control ids of the "ConvertDialog" template, shared by its table and the
// main dialog's code.

inline constexpr int IDC_INPUT_FILE_NAME = 1058;
inline constexpr int IDC_INPUT_BROWSE = 1059;
inline constexpr int IDC_SAMPLE_RATE = 1060;
inline constexpr int IDC_SAMPLE_RATE_UNIT = 1061;
inline constexpr int IDC_TOTAL_TIME = 1062;
inline constexpr int IDC_TOTAL_TIME_UNIT = 1063;
inline constexpr int IDC_NUM_SAMPLES = 1064;
inline constexpr int IDC_CONVERT = 1065;
inline constexpr int IDC_OUTPUT_BROWSE = 1066;
inline constexpr int IDC_OUTPUT_FILE_NAME = 1067;
inline constexpr int IDC_VERSION = 1068;
inline constexpr int IDC_INPUT_TEXT_FORMAT = 1136;
inline constexpr int IDC_OUTPUT_TEXT_FORMAT = 1137;
