// TfrmDBProfileEdit: the profile parameter dialog of the first-generation module editor. It is
// the storage generation's dialog: the same texts and checks over the same profile grid.
#pragma once

#include "tools/dbwindows/ufDBProfileEdit2.h"

using TfrmDBProfileEdit = TfrmDBProfileEdit2;
