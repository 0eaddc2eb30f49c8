// Identifiers shared by the resource script and the code that uses its
// resources. Preprocessor definitions only, so that the resource compiler
// can read this file as well as C++.
#pragma once

#define IDS_DESCRIPTION 1

#define IDI_SAVER 100

#define IDD_CONFIGURE 2003

#define IDC_STATIC (-1)
#define IDC_DESKTOP_MODE 1011
#define IDC_640X480_MODE 1012
#define IDC_HARDWARE 1013
#define IDC_SOFTWARE 1014
#define IDC_NUMBER_OF_BALLS 1024
#define IDC_STATIC_VIEW 1025
#define IDC_PANNING_VIEW 1026
