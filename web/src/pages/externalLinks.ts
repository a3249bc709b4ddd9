// Outside addresses the page names in its help texts.
export const CURSEFORGE_CONSOLE_HOST = "console.curseforge.com";
export const AZURE_APP_REGISTRATIONS_URL =
  "https://portal.azure.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade";
export const APP_REVIEW_LINK = "aka.ms/mce-reviewappid";
export const EULA_SHORT_LINK = "aka.ms/MinecraftEULA";
/** The public relay the host's tunnel connects to. */
export const TUNNEL_RELAY_HOST = "bore.pub";
