#pragma once
// Templates of the record and site-settings dialogs.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int SitePropertiesDialogId = 22006;
inline constexpr int RegionDialogId = 22009;
inline constexpr int SiteDialogId = 22010;
inline constexpr int ExtendedSetupDialogId = 22011;
inline constexpr int AlarmMaskDialogId = 22013;

// 22006 "Site Properties": the settings of all sites.
const DialogResource& SitePropertiesDialogResource();
// 22009 "Region": a region's name.
const DialogResource& RegionDialogResource();
// 22010 "SITE": type, name, serial number and files of a site.
const DialogResource& SiteDialogResource();
// 22011 "Extended ORVI-RC Setup": login, modem strings and wind sensors of a site.
const DialogResource& ExtendedSetupDialogResource();
// 22013 "Extended ORVI-RC Setup" with the group "Alarmmask": severities and thresholds.
const DialogResource& AlarmMaskDialogResource();

}  // namespace tavrel
