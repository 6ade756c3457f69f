// The component as the window's description handles it: created through the
// meta-object system and given its properties by name.
#include "serial/CommDrv.h"

#include <QMetaObject>
#include <QVariant>
#include <gmock/gmock.h>
#include <memory>

namespace {

using TDriver = TCommPortDriver;

// Qt's newInstance finds a Q_INVOKABLE constructor whose arguments match, here a single QObject*
// owner, and returns nullptr when none does; the checks below pin the values that constructor
// gives every setting.
TEST(CommDrvMeta, CreatedByMetaObjectWithItsOwnerAndConstructorValues)
{
    QObject owner;
    QObject* created = TDriver::staticMetaObject.newInstance(Q_ARG(QObject*, &owner));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->parent(), &owner);
    // qobject_cast returning non-null shows the meta-object built the driver type itself, not a
    // plain QObject.
    auto* driver = qobject_cast<TDriver*>(created);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->PortOpen());
    EXPECT_EQ(driver->ComPort(), TDriver::pnCOM2);
    EXPECT_EQ(driver->ComPortSpeed(), TDriver::br9600);
    EXPECT_EQ(driver->ComPortDataBits(), TDriver::db8BITS);
    EXPECT_EQ(driver->ComPortStopBits(), TDriver::sb1BITS);
    EXPECT_EQ(driver->ComPortParity(), TDriver::ptNONE);
    EXPECT_EQ(driver->ComPortHwHandshaking(), TDriver::hhNONE);
    EXPECT_EQ(driver->ComPortSwHandshaking(), TDriver::shNONE);
    EXPECT_EQ(driver->ComPortInBufSize(), 2048);
    EXPECT_EQ(driver->ComPortOutBufSize(), 2048);
    EXPECT_EQ(driver->ComPortPollingDelay(), 0);
}

// An enum property takes either the key's name as a string, which Qt looks up among the registered
// keys, or the enum value wrapped in a QVariant; both forms are mixed here.
TEST(CommDrvMeta, EnumPropertiesTakeNamesAndValues)
{
    TDriver driver;
    EXPECT_TRUE(driver.setProperty("ComPort", "pnCOM1"));
    EXPECT_TRUE(driver.setProperty("ComPortSpeed", QVariant::fromValue(TDriver::br4800)));
    EXPECT_TRUE(driver.setProperty("ComPortDataBits", "db7BITS"));
    EXPECT_TRUE(driver.setProperty("ComPortStopBits", "sb2BITS"));
    EXPECT_TRUE(driver.setProperty("ComPortParity", QVariant::fromValue(TDriver::ptMARK)));
    EXPECT_TRUE(driver.setProperty("ComPortHwHandshaking", "hhRTSCTS"));
    EXPECT_TRUE(driver.setProperty("ComPortSwHandshaking", "shXONXOFF"));
    EXPECT_EQ(driver.ComPort(), TDriver::pnCOM1);
    EXPECT_EQ(driver.ComPortSpeed(), TDriver::br4800);
    EXPECT_EQ(driver.ComPortDataBits(), TDriver::db7BITS);
    EXPECT_EQ(driver.ComPortStopBits(), TDriver::sb2BITS);
    EXPECT_EQ(driver.ComPortParity(), TDriver::ptMARK);
    EXPECT_EQ(driver.ComPortHwHandshaking(), TDriver::hhRTSCTS);
    EXPECT_EQ(driver.ComPortSwHandshaking(), TDriver::shXONXOFF);
    EXPECT_EQ(driver.property("ComPort").value<TDriver::TComPortNumber>(), TDriver::pnCOM1);
    EXPECT_EQ(driver.property("ComPortSpeed").toString(), "br4800");
}

TEST(CommDrvMeta, UnknownEnumNameIsRefused)
{
    TDriver driver;
    // A string that names no key makes setProperty return false and leaves the setting untouched,
    // still the constructor's pnCOM2.
    EXPECT_FALSE(driver.setProperty("ComPort", "pnCOM9"));
    EXPECT_EQ(driver.ComPort(), TDriver::pnCOM2);
}

TEST(CommDrvMeta, SizePropertiesTakeIntegers)
{
    TDriver driver;
    // Size and delay properties take plain ints, with no enum lookup involved.
    EXPECT_TRUE(driver.setProperty("ComPortInBufSize", 13));
    EXPECT_TRUE(driver.setProperty("ComPortOutBufSize", 16));
    EXPECT_TRUE(driver.setProperty("ComPortPollingDelay", 100));
    EXPECT_EQ(driver.ComPortInBufSize(), 13);
    EXPECT_EQ(driver.ComPortOutBufSize(), 16);
    EXPECT_EQ(driver.ComPortPollingDelay(), 100);
    EXPECT_EQ(driver.property("ComPortInBufSize").toInt(), 13);
}

} // namespace
