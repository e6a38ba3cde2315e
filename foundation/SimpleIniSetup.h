#pragma once

// The one way to include SimpleIni in this project. Debian's SimpleIni.h keeps its member
// definitions behind SI_IMPLEMENTATION and, by default, wants a UTF-8 converter header it does not
// ship. Without conversion it passes bytes through unchanged, which is what GBK settings need.
// Every file that uses SimpleIni includes this header, so all of them see the same class.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
