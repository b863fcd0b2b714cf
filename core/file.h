// The file layer in one include: paths and folders, opening outside files,
// StdFile, whole-file reads and XML documents. Code that needs only one of
// them includes its own header.
#pragma once
#include "core/file_open.h"
#include "core/file_read.h"
#include "core/paths.h"
#include "core/std_file.h"
#include "core/xml.h"
