// Hands the data requester the storage generation's module picker and module editor.
#pragma once

void RegisterRequesterDBWindows2();
