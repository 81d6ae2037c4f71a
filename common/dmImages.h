// TdmfImages: the shared toolbar and action pictures of the tools server's windows, normal
// (ilMaster) and highlighted (ilMasterHot), 88 pictures of 32 by 32 pixels each on silver.
// One instance, dmfImages, exists while the tools server is loaded.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

class TdmfImages {
 public:
  static constexpr int ImageCount = 88;
  static constexpr int ImageSize = 32;

  TdmfImages();

  struct TImageList {
    std::vector<QPixmap> Images;
    QIcon Icon(int index) const;
  };
  TImageList ilMaster;
  TImageList ilMasterHot;
};

// The module-wide instance; nullptr until the tools server creates it.
extern TdmfImages* dmfImages;
// The server makes it when it loads (after the application exists) and frees it when it
// unloads; a second create keeps the first.
void CreateImagesModule();
void FreeImagesModule();
