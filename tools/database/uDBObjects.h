// Short roads to the database server's objects: folders and modules by id, the elements of its
// collections and arrays, and the texts and values of folders and modules. Every failure of the
// server raises with the server's message.
#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "typelibs/KsDataStorageLib.h"

// The folder of the id; 0 is the root of the whole database.
ComPtr<IDataFolder> DBFolderById(IDatabase& database, qint32 id);
ComPtr<IDataModule> DBModuleById(IDatabase& database, qint32 id);
// The module that ModuleInfoById or ModuleEntry hands out.
ComPtr<IDataModule> DBModuleInfo(IDatabase& database, qint32 id);
ComPtr<IDataFolder> AsFolder(IDispatch* object);
ComPtr<IDataModule> AsModule(IDispatch* object);

// The elements of an IVBCollection, in order; none for nil.
std::vector<OleVariant> CollectionItems(IDispatch* collection);
// The elements of a variant array, in order; none for anything else.
std::vector<OleVariant> ArrayItems(const OleVariant& array);
// Element `index` of a variant array; Empty when the array is shorter.
OleVariant ArrayElement(const OleVariant& array, int index);

qint32 FolderId(IDataFolder& folder);
std::u16string FolderName(IDataFolder& folder);
std::u16string FolderFullName(IDataFolder& folder);
// The ids of the folders above, top down.
std::vector<qint32> FolderPath(IDataFolder& folder);
ComPtr<IDataFolder> FolderParent(IDataFolder& folder);
std::vector<OleVariant> FolderChildren(IDataFolder& folder);
std::vector<OleVariant> FolderModules(IDataFolder& folder);

qint32 ModuleId(IDataModule& module);
std::u16string ModuleName(IDataModule& module);
ComPtr<IDataFolder> ModuleFolder(IDataModule& module);
