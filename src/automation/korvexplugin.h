/*
 * korvexplugin.h: the interface between Korvex Professional 6 and its plug-ins.
 *
 * A plug-in is a shared library written in C or any language that can call C. It exports one
 * function, named by KV_PLUGIN_ENTRY:
 *
 *     int korvex_plugin_run(const kv_plugin_api *api);
 *
 * Korvex loads the library, calls that function on its main thread with a table of the members
 * below, and unloads the library when it returns. The table and the host pointer inside it are valid
 * only during that call. The same members are offered to other programs on the session bus, by the
 * object that "com.tolvane.Korvex" makes for the class "Plugin" (interface com.tolvane.Korvex.ITPlugin).
 *
 * Conventions
 *  - Every member returns KV_S_OK, or KV_E_UNEXPECTED when it failed; after a failure
 *    error_description(host) gives the reason (UTF-8, valid until the next call).
 *  - Texts are UTF-8, in and out. A text out is a new string that the plug-in frees with
 *    free_string(); it is NULL where the member answers nothing (for example TEXT_GETSELECTION with
 *    no document open).
 *  - Positions are 0-based character offsets into the active document's text (UTF-16 code units);
 *    lengths count characters; -1 stands for no position.
 *  - Yes/no answers are the texts "true" and "false".
 *  - Several members answer the text "error" when no document is open.
 *  - KV_LISTBROWSERS answers one line per browser ("name=program"), the lines joined by the
 *    character 0x1E (record separator).
 *  - Members 1 to 27 are the older names of newer members and behave as those do.
 */
#ifndef KORVEXPLUGIN_H
#define KORVEXPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t kv_status;

#define KV_S_OK ((kv_status)0)
#define KV_E_UNEXPECTED ((kv_status)0x8000FFFF)

/* The version of the table below; a later version only adds members at its end. */
#define KV_PLUGIN_API_VERSION 1u

/* The name of the function that a plug-in exports. */
#define KV_PLUGIN_ENTRY "korvex_plugin_run"

typedef struct kv_plugin_api {
    /* sizeof(kv_plugin_api) as the program knows it, and KV_PLUGIN_API_VERSION. */
    uint32_t struct_size;
    uint32_t api_version;
    /* Passed back as the first argument of every member. */
    void *host;
    /* Frees a text that a member handed out. */
    void (*free_string)(char *text);
    /* The reason of the last failure of a member, or "" (valid until the next call). */
    const char *(*error_description)(void *host);

    /* 1 */
    kv_status (*puttexthead)(void *host, const char *sPlugText);
    /* 2 */
    kv_status (*puttextbody)(void *host, const char *sPlugText);
    /* 3 */
    kv_status (*puttextinbody)(void *host, const char *sPlugText);
    /* 4 */
    kv_status (*copyfiles)(void *host, const char *filelist);
    /* 5 */
    kv_status (*puttextatcursor)(void *host, const char *sPlugText);
    /* 6 */
    kv_status (*BrowserPreview)(void *host, const char *sFileName);
    /* 7 */
    kv_status (*PreviewWith)(void *host, const char *sFileName, const char *sExeName);
    /* 8 */
    kv_status (*getworkdir)(void *host, char **getworkdir);
    /* 9 */
    kv_status (*getalltext)(void *host, char **getalltext);
    /* 10 */
    kv_status (*forcesave)(void *host);
    /* 11 */
    kv_status (*opennewfile)(void *host);
    /* 12 */
    kv_status (*clearhidtext)(void *host);
    /* 13 */
    kv_status (*gethidtext)(void *host, char **gethidtext);
    /* 14 */
    kv_status (*puthidtext)(void *host, const char *aString);
    /* 15 */
    kv_status (*selectalltext)(void *host);
    /* 16 */
    kv_status (*isopendoc)(void *host, char **isopendoc);
    /* 17 */
    kv_status (*currentdocname)(void *host, char **currentdocname);
    /* 18 */
    kv_status (*getseltext)(void *host, char **getseltext);
    /* 19 */
    kv_status (*replacealltext)(void *host, const char *txt);
    /* 20 */
    kv_status (*GetAppPath)(void *host, char **GetAppPath);
    /* 21 */
    kv_status (*BrowserList)(void *host, char **BrowserList);
    /* 22 */
    kv_status (*getselstart)(void *host, int32_t *getselstart);
    /* 23 */
    kv_status (*getselend)(void *host, int32_t *getselend);
    /* 24 */
    kv_status (*getsellength)(void *host, int32_t *getsellength);
    /* 25 */
    kv_status (*setcursorpos)(void *host, int32_t ipos);
    /* 26 */
    kv_status (*childize)(void *host, int32_t hnd);
    /* 27 */
    kv_status (*setselection)(void *host, int32_t istart, int32_t ilength);
    /* 28 */
    kv_status (*KV_COPYFILES)(void *host, const char *filelist);
    /* 29 */
    kv_status (*KV_GETAPPLICATIONPATH)(void *host, char **KV_GETAPPLICATIONPATH);
    /* 30 */
    kv_status (*KV_ISDOCUMENTOPEN)(void *host, char **KV_ISDOCUMENTOPEN);
    /* 31 */
    kv_status (*KV_LISTBROWSERS)(void *host, char **KV_LISTBROWSERS);
    /* 32 */
    kv_status (*KV_CREATENEWDOC)(void *host);
    /* 33 */
    kv_status (*KV_QUERYMAJORVERSION)(void *host, char **KV_QUERYMAJORVERSION);
    /* 34 */
    kv_status (*KV_QUERYMINORVERSION)(void *host, char **KV_QUERYMINORVERSION);
    /* 35 */
    kv_status (*KV_BROWSERPREVIEW)(void *host, const char *sFileName, const char *sExeName);
    /* 36 */
    kv_status (*KV_DEFAULTBROWSERPREVIEW)(void *host, const char *sFileName);
    /* 37 */
    kv_status (*KV_NUMBEROPENDOCUMENTS)(void *host, int32_t *KV_NUMBEROPENDOCUMENTS);
    /* 38 */
    kv_status (*KV_BRINGDOCUMENTTOFRONT)(void *host, int32_t num);
    /* 39 */
    kv_status (*DOC_FILENAME)(void *host, char **DOC_FILENAME);
    /* 40 */
    kv_status (*DOC_GETSAVEDIRECTORY)(void *host, char **DOC_GETSAVEDIRECTORY);
    /* 41 */
    kv_status (*DOC_FORCESAVE)(void *host);
    /* 42 */
    kv_status (*DOC_GETHTMLTITLE)(void *host, char **DOC_GETHTMLTITLE);
    /* 43 */
    kv_status (*TEXT_GETALL)(void *host, char **TEXT_GETALL);
    /* 44 */
    kv_status (*TEXT_GETSELECTION)(void *host, char **TEXT_GETSELECTION);
    /* 45 */
    kv_status (*TEXT_GETSELECTIONSTARTPOS)(void *host, int32_t *TEXT_GETSELECTIONSTARTPOS);
    /* 46 */
    kv_status (*TEXT_GETSELECTIONENDPOS)(void *host, int32_t *TEXT_GETSELECTIONENDPOS);
    /* 47 */
    kv_status (*TEXT_GETSELECTIONLENGTH)(void *host, int32_t *TEXT_GETSELECTIONLENGTH);
    /* 48 */
    kv_status (*TEXT_SETCURSORPOS)(void *host, int32_t ipos);
    /* 49 */
    kv_status (*TEXT_SETSELECTION)(void *host, int32_t istart, int32_t ilength);
    /* 50 */
    kv_status (*CLIPBOARD_GET)(void *host, char **CLIPBOARD_GET);
    /* 51 */
    kv_status (*CLIPBOARD_CLEAR)(void *host);
    /* 52 */
    kv_status (*TEXT_INSERTAFTERBODYTAG)(void *host, const char *sPlugText);
    /* 53 */
    kv_status (*TEXT_INSERTAFTERHEADTAG)(void *host, const char *sPlugText);
    /* 54 */
    kv_status (*TEXT_INSERTATCURSOR)(void *host, const char *sPlugText);
    /* 55 */
    kv_status (*TEXT_INSERTBEFORESLASHBODYTAG)(void *host, const char *sPlugText);
    /* 56 */
    kv_status (*TEXT_INSERTINSIDEBODYTAG)(void *host, const char *sPlugText);
    /* 57 */
    kv_status (*TEXT_REPLACEALLTEXT)(void *host, const char *txt);
    /* 58 */
    kv_status (*TEXT_SELECTALL)(void *host);
    /* 59 */
    kv_status (*PREF_FILEDLGUSECURDIR)(void *host, char **PREF_FILEDLGUSECURDIR);
    /* 60 */
    kv_status (*PREF_INSERTTEXTPREFORM)(void *host, char **PREF_INSERTTEXTPREFORM);
    /* 61 */
    kv_status (*PREF_WORDWRAPON)(void *host, char **PREF_WORDWRAPON);
    /* 62 */
    kv_status (*CLIPBOARD_PUT)(void *host, const char *str);
    /* 63 */
    kv_status (*PREF_AUTOSAVEDIRECTORY)(void *host, char **PREF_AUTOSAVEDIRECTORY);
    /* 64 */
    kv_status (*PREF_DOCUMENTDIRECTORY)(void *host, char **PREF_DOCUMENTDIRECTORY);
    /* 65 */
    kv_status (*PREF_FONTNAME)(void *host, char **PREF_FONTNAME);
    /* 66 */
    kv_status (*PREF_FONTSIZE)(void *host, int32_t *PREF_FONTSIZE);
    /* 67 */
    kv_status (*PREF_GRAPHICSDIRECTORY)(void *host, char **PREF_GRAPHICSDIRECTORY);
    /* 68 */
    kv_status (*PREF_MAKEBACKUPFILES)(void *host, char **PREF_MAKEBACKUPFILES);
    /* 69 */
    kv_status (*PREF_PUBLISHDIRECTORY)(void *host, char **PREF_PUBLISHDIRECTORY);
    /* 70 */
    kv_status (*PREF_TEMPLATEDIRECTORY)(void *host, char **PREF_TEMPLATEDIRECTORY);
} kv_plugin_api;

typedef int (*kv_plugin_entry)(const kv_plugin_api *api);

#ifdef __cplusplus
}
#endif

#endif /* KORVEXPLUGIN_H */
