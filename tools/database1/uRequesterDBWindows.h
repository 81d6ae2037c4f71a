// Hands the data requester the first generation's module picker and module editor.
#pragma once

void RegisterRequesterDBWindows();
