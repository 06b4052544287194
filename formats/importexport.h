#pragma once
// Importing a foreign file into a document and exporting objects to one, by the file's extension.

#include <span>
#include <string>

class TDocumentState;
class TImportOptionManager;
class TMeshObj;
