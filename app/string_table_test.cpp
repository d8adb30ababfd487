/*
 * Checks the registered texts in a text store brought up by the program's start-up steps, with a
 * small text pack on disk. StartWithTextPack performs those steps and registers the table last,
 * Text reads single keys back, and Host::Stop ends the run. The tests cover the table's precedence
 * over the pack, a repeated call, a restart of the store and the link images.
 */
#include "app/string_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "runtime/registry.h"
#include "runtime/resource.h"
#include "runtime/sys_locale.h"
#include "testing/child_process.h"
#include "win32/application_testing.h"
#include "win32/hyperlink_link.h"

namespace string_table_test {

namespace {

using application_testing::Host;
using application_testing::Wide;

std::u16string Text(const char* key) {
    const char16_t* text = KxUResource::LookUp(key, nullptr);
    return text ? text : u"<none>";
}

// The program's resource steps with a text pack of the installed language zh-CN, then the table.
void StartWithTextPack(Host* host, const char* pack) {
    // The folder has the same name as the language written to InstalledLanguages below; the two
    // have to be changed together.
    const std::string folder = host->Resources().File("zh-CN");
    ::mkdir(folder.c_str(), 0700);
    // The stream is a temporary that is closed at the end of this statement, so the whole pack is
    // on disk before InitialiseResources runs.
    std::ofstream(folder + "/main.name", std::ios::binary) << "$utf8\n" << pack;
    KxOwApplication::InitialiseErrorHandling(KxOwErrorHandlingConfig{});
    KxUResource::SetDefaultProgramDirectory(Wide(host->Resources().Path()).c_str());
    KxOwApplication::InitialiseOptions(nullptr);
    KxURegistry::WriteWString(u"", u"InstalledLanguages", u"zh-CN", 0);
    KxUSysLocale::SetLanguage(nullptr);
    KxUString language;
    KxOwApplication::InitialiseResources(&language);
    // Runs after the resources are initialised, so the table's texts replace those of the pack
    // under the same key.
    ApplicationImpl::RegisterStrings();
}

}  // namespace

// The table registers once per start of the text store, so each check runs in a process of its own.
TEST(ApplicationImplRegisterStrings, TextsAfterStartUpWinOverTextPacksAndKeepTheirMarks) {
    KxTestExpectInChild([] {
        Host host;
        StartWithTextPack(&host, "kxopkernel_res_0=xyz\nkxopkernel_res_58=from the pack\n");
        struct Case {
            const char* key;
            std::u16string text;
        };
        // Texts are compared whole, so placeholders such as %ls and %I64u, the outer braces and
        // the trailing space of the password text all have to survive registration.
        const Case cases[] = {
            {"kxopkernel_res_0", u"???"},
            {"kxopkernel_res_2", u"不存在打开 %ls的插件"},
            {"kxuregistry_failed_to_write_entry",
             u"写入注册表项时出错 : %s\\%s\\%s -- 请要求管理员针对键 %s\\%s 为您的用户帐户提供足够的权限。"},
            {"kxodp_plugin_dll_load_failure",
             u"{插件加载失败。这可能表示安装已损坏或插件已过期。程序将继续运行，但某些功能可能会丢失。%s}"},
            {"IDS_WIN32_PASSWORDS_DO_NOT_MATCH", u"密码不匹配 "},
            {"IDS_WIN32_REDLINE_TAG_FMT", u"标记%I64u"},
            {"kxodp_switch_system_%s_%s_%s", u"此文件要求使用 %s，但当前您正在使用 %s。是否要切换到 %s？"},
            {"KxOaHudLocationFormat", u"X: %s  Y: %s  Z: %s"},
            {"kxodmfc_font_fallback_list", u"Lucida Sans Unicode,MS UI Gothic,PMingLIU,SimSun,Gulim"},
            {"kxodmfc_hyperlinktool_res_105",
             u"*.htm/*.html/*.htx/*.asp/*.alx/*.stm/*.shtml/www.*/http:*/*.php/https:*/ftp:*"},
            {"KxOaNodeIcon:8", u"几何图形"},
            {"kxodclash_test_type:1", u"硬碰撞(保守)"},
            {"KxOmImageExportSettingsAALevel:6", u"64"},
            {"KxOaUnitRadiansAbbrev", u"rad"},
            {"KxOaDataBooleanFalse", u"否"},
            // A key the table does not hold keeps the pack's text.
            {"kxopkernel_res_58", u"from the pack"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(Text(c.key), c.text);
        }
        // The position in this array is the number in the key: "KxOaUnitLinearEnum:0" is the first
        // text and "KxOaUnitLinearEnum:10" the last. A new entry needs the loop's bound of 11
        // raised as well.
        const char16_t* const linear[] = {u"米",   u"厘米", u"毫米", u"英尺", u"英寸",  u"码",
                                          u"千米", u"英里", u"微米", u"密耳", u"微英寸"};
        for (int32_t i = 0; i < 11; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Text(("KxOaUnitLinearEnum:" + std::to_string(i)).c_str()), linear[i]);
        }
        // References resolve to the texts registered before them.
        EXPECT_EQ(Text("GUI_OptionsUnitsAngularFormat:0"), Text("KxOaUnitDegrees"));
        EXPECT_EQ(Text("GUI_OptionsUnitsAngularFormat:2"), u"弧度");
        // A reference can be part of a longer text: the title is the text of producttitle followed
        // by one space.
        EXPECT_EQ(Text("IDS_WIN32_QUARLO_TITLE"), Text("producttitle") + u" ");
        Host::Stop();
    });
}

TEST(ApplicationImplRegisterStrings, ASecondCallChangesNothing) {
    KxTestExpectInChild([] {
        Host host;
        StartWithTextPack(&host, "");
        KxUResource::SetText("kxopkernel_res_0", u"changed");
        ApplicationImpl::RegisterStrings();
        EXPECT_EQ(Text("kxopkernel_res_0"), u"changed");
        // An untouched key shows that the second call did not drop the table either.
        EXPECT_EQ(Text("kxopkernel_res_1"), u"无法添加文件集");
        Host::Stop();
    });
}

TEST(ApplicationImplRegisterStrings, ATextStoreStartedAgainGetsTheTableAgain) {
    KxTestExpectInChild([] {
        Host host;
        StartWithTextPack(&host, "");
        Host::Stop();
        // Proves that the store is empty between the runs. Without this check the text read after
        // the second start could be a remainder of the first.
        ASSERT_EQ(Text("kxopkernel_res_1"), u"<none>") << "the store's texts went with it";
        StartWithTextPack(&host, "");
        EXPECT_EQ(Text("kxopkernel_res_1"), u"无法添加文件集");
        Host::Stop();
    });
}

TEST(ApplicationImplRegisterStrings, TheLinkTypeTextsGiveTheLinkImages) {
    KxTestExpectInChild([] {
        Host host;
        StartWithTextPack(&host, "");
        struct Case {
            const char16_t* url;
            int32_t image;
        };
        // Matching depends on case, as "x.mp3" gives 1 but "x.MP3" gives 0. The image 0 is also
        // the result for "a.pdf" and for a name without an extension, while web and ftp addresses
        // share image 3.
        const Case cases[] = {{u"x.mp3", 1}, {u"x.MP3", 0}, {u"https://a", 3}, {u"m.zor", 4}, {u"a.pdf", 0},
                              {u"v.mov", 2}, {u"p.png", 5}, {u"www.a.org", 3}, {u"noext", 0}, {u"ftp:x", 3}};
        for (const Case& c : cases) {
            // The addresses are plain ASCII, so narrowing each character for the trace loses
            // nothing.
            SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
            EXPECT_EQ(KxOmWin32LinkImageType(c.url), c.image);
        }
        Host::Stop();
    });
}

}  // namespace string_table_test
