// Identifiers of the resources in korvane_decoder.rc.
#pragma once

#define IDB_TOOLBOX 101
#define IDD_ABOUT 277
#define IDC_ABOUT_LABEL 0x116
#define IDC_ABOUT_VERSION 0x118
