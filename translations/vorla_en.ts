<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AlertMail</name>
    <message>
        <source>远程服务器无法连接</source>
        <translation>Remote server unreachable</translation>
    </message>
    <message>
        <source>远程服务器%1无法连接,请检查一下</source>
        <translation>Remote server %1 cannot be reached, please check it</translation>
    </message>
    <message>
        <source>收件人地址无效：%1。请在检查设置中改正邮件地址（多个地址用逗号分隔）。</source>
        <translation>Invalid recipient address: %1. Correct the mail address in the check settings (separate several addresses with commas).</translation>
    </message>
    <message>
        <source>没有收件人：请在检查设置中填写邮件地址。</source>
        <translation>No recipient: enter a mail address in the check settings.</translation>
    </message>
    <message>
        <source>发件人“%1”不是邮件地址：请在 Vorla.conf 中设置 SmtpFrom（或把 SmtpUser 设为邮件地址）。</source>
        <translation>The sender “%1” is not a mail address: set SmtpFrom in Vorla.conf (or make SmtpUser a mail address).</translation>
    </message>
    <message>
        <source>警报邮件没有有效的日期。</source>
        <translation>The alert mail has no valid date.</translation>
    </message>
    <message>
        <source>警报邮件的 Message-ID 无效。</source>
        <translation>The alert mail&apos;s Message-ID is invalid.</translation>
    </message>
</context>
<context>
    <name>AlertMailer</name>
    <message>
        <source>无法发送警报邮件：邮件组件（libcurl）不能工作。</source>
        <translation>Cannot send the alert mail: the mail component (libcurl) does not work.</translation>
    </message>
    <message>
        <source>找不到邮件服务器 %1：请检查 Vorla.conf 中的 SmtpHost。</source>
        <translation>Mail server %1 not found: check SmtpHost in Vorla.conf.</translation>
    </message>
    <message>
        <source>无法连接邮件服务器 %1：服务器没有运行、端口（SmtpPort）不对，或连接被防火墙拦截。</source>
        <translation>Cannot connect to mail server %1: the server is not running, the port (SmtpPort) is wrong, or a firewall blocks the connection.</translation>
    </message>
    <message>
        <source>邮件服务器 %1 没有及时响应。</source>
        <translation>Mail server %1 did not answer in time.</translation>
    </message>
    <message>
        <source>邮件服务器 %1 的证书不受信任，或与服务器名称不符，邮件没有发送。若证书由自己的证书机构签发，请在 SmtpCaFile 中指定该机构的证书。</source>
        <translation>The certificate of mail server %1 is not trusted or does not match the server&apos;s name; the mail was not sent. If the certificate was issued by your own certificate authority, name that authority&apos;s certificate in SmtpCaFile.</translation>
    </message>
    <message>
        <source>无法读取 SmtpCaFile 指定的证书文件 %1。</source>
        <translation>Cannot read the certificate file %1 named by SmtpCaFile.</translation>
    </message>
    <message>
        <source>邮件服务器 %1 不支持 STARTTLS，邮件没有发送，密码也没有发出。只有 SmtpTls=none 才允许不加密地发送。</source>
        <translation>Mail server %1 does not support STARTTLS; the mail was not sent and the password was not sent either. Only SmtpTls=none allows sending without encryption.</translation>
    </message>
    <message>
        <source>与邮件服务器 %1 建立加密连接失败（SmtpTls=tls 要求服务器在该端口直接使用 TLS，通常是 465 端口）。</source>
        <translation>The encrypted connection to mail server %1 failed (SmtpTls=tls needs a server that speaks TLS directly on that port, usually port 465).</translation>
    </message>
    <message>
        <source>邮件服务器 %1 拒绝了账号“%2”的登录：请检查 SmtpUser 和 SmtpPassword。</source>
        <translation>Mail server %1 refused the login of account “%2”: check SmtpUser and SmtpPassword.</translation>
    </message>
    <message>
        <source>无法登录邮件服务器 %1：它不提供本程序支持的登录方式。</source>
        <translation>Cannot log in to mail server %1: it offers no login method this program supports.</translation>
    </message>
    <message>
        <source>邮件服务器 %1 拒绝了这封邮件，原因见服务器答复。</source>
        <translation>Mail server %1 refused this mail; see the server&apos;s reply for the reason.</translation>
    </message>
    <message>
        <source>与邮件服务器 %1 的连接中断，邮件可能没有发送。</source>
        <translation>The connection to mail server %1 broke off; the mail may not have been sent.</translation>
    </message>
    <message>
        <source>无法通过邮件服务器 %1 发送警报邮件。</source>
        <translation>Cannot send the alert mail through mail server %1.</translation>
    </message>
    <message>
        <source>设置 SmtpTls 的值“%1”无效：可用 starttls（默认，要求 STARTTLS 加密）、tls（直接 TLS）或 none（不加密）。</source>
        <translation>The value “%1” of setting SmtpTls is invalid: use starttls (the default, requires STARTTLS encryption), tls (direct TLS) or none (no encryption).</translation>
    </message>
    <message>
        <source>没有设置邮件服务器：请在 Vorla.conf 中设置 SmtpHost。</source>
        <translation>No mail server is set: set SmtpHost in Vorla.conf.</translation>
    </message>
    <message>
        <source>设置 SmtpHost 的值“%1”不是主机名或 IP 地址。</source>
        <translation>The value “%1” of setting SmtpHost is not a host name or IP address.</translation>
    </message>
    <message>
        <source>设置 SmtpCaFile 指定的证书文件 %1 不存在或无法读取。</source>
        <translation>The certificate file %1 named by setting SmtpCaFile does not exist or cannot be read.</translation>
    </message>
    <message>
        <source>详细信息：%1</source>
        <translation>Details: %1</translation>
    </message>
    <message>
        <source>服务器答复：%1</source>
        <translation>Server reply: %1</translation>
    </message>
</context>
<context>
    <name>Backup</name>
    <message>
        <source>文件受主密码保护，须先用它的主密码打开。</source>
        <translation>The file is protected by a master password and must first be opened with it.</translation>
    </message>
    <message>
        <source>正在读取并检查 %1</source>
        <translation>Reading and checking %1</translation>
    </message>
    <message>
        <source>无法读取文件 %1：%2</source>
        <translation>Cannot read file %1: %2</translation>
    </message>
    <message>
        <source>%1
文件受主密码保护，但无法打开：%2</source>
        <translation>%1
The file is protected by a master password but cannot be opened: %2</translation>
    </message>
    <message>
        <source>文件是空的。</source>
        <translation>The file is empty.</translation>
    </message>
    <message>
        <source>它是 JSON，但不是服务器连接数据（没有“Connections”和其中的“data”）。</source>
        <translation>It is JSON, but not server connection data (it has no “Connections” with “data” in it).</translation>
    </message>
    <message>
        <source>备份文件是一行十六进制数字（加密的连接数据），数据库文件是 JSON 文字，此文件两样都不是（%1）。</source>
        <translation>A backup file is one line of hexadecimal digits (encrypted connection data) and a database file is JSON text; this file is neither (%1).</translation>
    </message>
    <message>
        <source>解密后是 JSON，但不是服务器连接数据。</source>
        <translation>Decrypted, it is JSON, but not server connection data.</translation>
    </message>
    <message>
        <source>解密后不是有效的 JSON（%1）：文件可能不完整、已损坏，或不是本程序加密的。</source>
        <translation>Decrypted, it is not valid JSON (%1): the file may be incomplete, damaged, or not encrypted by this program.</translation>
    </message>
    <message>
        <source>这不是本程序的服务器连接备份文件，也不是它的数据库文件：%1</source>
        <translation>This is neither a server connection backup of this program nor its database file: %1</translation>
    </message>
    <message>
        <source>文件是加密文本，但解密后不是有效的 JSON（%1）</source>
        <translation>The file is encrypted text, but decrypted it is not valid JSON (%1)</translation>
    </message>
    <message>
        <source>文件既不是有效的 JSON（%1），也不是加密的连接数据</source>
        <translation>The file is neither valid JSON (%1) nor encrypted connection data</translation>
    </message>
    <message>
        <source>文件是 JSON，但其中没有可导入的服务器连接数据（“Connections”、“ID Cards”或“PublicParam”）：它不是本程序的备份文件或数据库文件</source>
        <translation>The file is JSON but holds no server connection data to import (“Connections”, “ID Cards” or “PublicParam”): it is not a backup or database file of this program</translation>
    </message>
    <message>
        <source>无法创建备份文件夹 %1：%2</source>
        <translation>Cannot create the backup folder %1: %2</translation>
    </message>
    <message>
        <source>无法把备份文件夹 %1 设为只有所有者能读写：%2</source>
        <translation>Cannot make the backup folder %1 readable and writable by its owner only: %2</translation>
    </message>
    <message>
        <source>正在写入恢复的数据库文件</source>
        <translation>Writing the restored database file</translation>
    </message>
    <message>
        <source>无法读取当前的数据库文件 %1：%2</source>
        <translation>Cannot read the current database file %1: %2</translation>
    </message>
    <message>
        <source>没有恢复，数据库文件保持原样。
%1</source>
        <translation>Nothing was restored; the database file is unchanged.
%1</translation>
    </message>
</context>
<context>
    <name>BulkImport</name>
    <message>
        <source>第 %1 行有 %2 个字符，一行最多 %3 个：这不像是一行服务器信息</source>
        <translation>Line %1 has %2 characters, at most %3 are allowed per line: this does not look like a line of server information</translation>
    </message>
    <message>
        <source>文件的编码无法识别：其中有零字节，却不是 UTF-16 文字（也许是 UTF-32，或者根本不是文本文件）。请把它另存为 UTF-8 文本后再载入。</source>
        <translation>The file&apos;s encoding cannot be recognised: it contains zero bytes but is not UTF-16 text (perhaps UTF-32, or not a text file at all). Save it as UTF-8 text and load it again.</translation>
    </message>
    <message>
        <source>文件不是有效的 UTF-8 文字，已按 ANSI 代码页 %1 读取。如果有文字显示不对，请把文件另存为 UTF-8 文本后再载入。</source>
        <translation>The file is not valid UTF-8 text and was read in ANSI code page %1. If some text looks wrong, save the file as UTF-8 text and load it again.</translation>
    </message>
    <message>
        <source>正在读取 %1</source>
        <translation>Reading %1</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>没有载入 %1：%2</source>
        <translation>%1 was not loaded: %2</translation>
    </message>
    <message>
        <source>第 %1 行是空行：每行一台服务器，共 %2 个字段</source>
        <translation>Line %1 is empty: one server per line, with %2 fields</translation>
    </message>
    <message>
        <source>第 %1 行只有 %2 个字段：字段用英文逗号或空格分隔，全角逗号“，”不算分隔符</source>
        <translation>Line %1 has only %2 fields: separate fields with ASCII commas or spaces; the full-width comma “，” is not a separator</translation>
    </message>
    <message>
        <source>第 %1 行只有 %2 个字段：字段用英文逗号或空格分隔</source>
        <translation>Line %1 has only %2 fields: separate fields with ASCII commas or spaces</translation>
    </message>
    <message>
        <source>正在检查 %1 行</source>
        <translation>Checking %1 lines</translation>
    </message>
    <message>
        <source>“%1”的 data 不是数组</source>
        <translation>The data of “%1” is not an array</translation>
    </message>
</context>
<context>
    <name>CipherDocument</name>
    <message>
        <source>……等共 %1 项</source>
        <translation>… %1 items in all</translation>
    </message>
    <message>
        <source>加密保存的数据库文件只能容纳 ANSI 代码页 %1 中的字符。下列项目的文字中有该代码页没有的字符，在文件中变成了“?”：

%2

程序中的数据仍然完整，但下次启动时会读到替换后的文字。要保留这些字符，可以在设置中关闭加密，以明文（UTF-8）保存；或在 Vorla.conf 中把 AnsiCodePage 设为包含这些字符的代码页（此后也用它读取加密文件）。</source>
        <translation>An encrypted database file can only hold the characters of ANSI code page %1. The texts of the items below have characters that code page lacks; in the file they became “?”:

%2

The data in the program is still complete, but the next start will read the replaced text. To keep these characters, turn off encryption in the settings to save as plain text (UTF-8), or set AnsiCodePage in Vorla.conf to a code page that has them (encrypted files are then read with it too).</translation>
    </message>
    <message>
        <source>备份文件总是加密保存，只能容纳 ANSI 代码页 %1 中的字符。下列项目的文字中有该代码页没有的字符，在备份中变成了“?”：

%2

程序中的数据不受影响。要让备份保留这些字符，可以在 Vorla.conf 中把 AnsiCodePage 设为包含这些字符的代码页（此后也用它读取加密文件）。</source>
        <translation>Backup files are always encrypted and can only hold the characters of ANSI code page %1. The texts of the items below have characters that code page lacks; in the backup they became “?”:

%2

The data in the program is not affected. For backups to keep these characters, set AnsiCodePage in Vorla.conf to a code page that has them (encrypted files are then read with it too).</translation>
    </message>
    <message>
        <source>顶层不是 JSON 对象或数组</source>
        <translation>The top level is not a JSON object or array</translation>
    </message>
    <message>
        <source>第 %1 字节处有错</source>
        <translation>Error at byte %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>用法: vorla [选项] [文件.rdp | rdp://[用户@]主机[:端口]] ...
管理并打开大量远程桌面连接。

  文件.rdp                 按连接文件打开一个会话（不加入服务器树）
  rdp://[用户@]主机[:端口]  打开到这个地址的会话
  -h, --help               显示这段说明并退出
  --version                显示版本并退出

程序已在运行时，会话在已运行的程序中打开。
环境变量 VORLA_APPDIR 指定程序保存文件的文件夹。
</source>
        <translation>Usage: vorla [options] [file.rdp | rdp://[user@]host[:port]] ...
Manages and opens large numbers of remote desktop connections.

  file.rdp                  opens a session from a connection file (not added to the server tree)
  rdp://[user@]host[:port]  opens a session to this address
  -h, --help                shows this help and exits
  --version                 shows the version and exits

When the program is already running, sessions open in the running program.
The environment variable VORLA_APPDIR names the folder where the program keeps its files.
</translation>
    </message>
    <message>
        <source>参数太长或含有控制字符</source>
        <translation>An argument is too long or contains control characters</translation>
    </message>
    <message>
        <source>未知的选项 %1（vorla --help 显示用法）</source>
        <translation>Unknown option %1 (vorla --help shows the usage)</translation>
    </message>
    <message>
        <source>地址 %1 无效：应是 rdp://[用户@]主机[:端口]</source>
        <translation>Invalid address %1: it should be rdp://[user@]host[:port]</translation>
    </message>
    <message>
        <source>%1 不是本机文件的地址</source>
        <translation>%1 is not the address of a local file</translation>
    </message>
    <message>
        <source>只能打开 .rdp 文件或 rdp:// 地址：%1</source>
        <translation>Only .rdp files or rdp:// addresses can be opened: %1</translation>
    </message>
    <message>
        <source>只能打开 .rdp 文件：%1</source>
        <translation>Only .rdp files can be opened: %1</translation>
    </message>
    <message>
        <source>一次最多打开 %1 个会话</source>
        <translation>At most %1 sessions can be opened at once</translation>
    </message>
    <message>
        <source>地址无效</source>
        <translation>Invalid address</translation>
    </message>
    <message>
        <source>连接文件 %1 太大</source>
        <translation>Connection file %1 is too large</translation>
    </message>
    <message>
        <source>无法读取连接文件 %1：%2</source>
        <translation>Cannot read connection file %1: %2</translation>
    </message>
    <message>
        <source>连接文件 %1 中有无法使用的行：
%2</source>
        <translation>Connection file %1 has lines that cannot be used:
%2</translation>
    </message>
    <message>
        <source>连接文件 %1 中没有服务器地址（full address）</source>
        <translation>Connection file %1 has no server address (full address)</translation>
    </message>
</context>
<context>
    <name>DeploySettings</name>
    <message>
        <source>无法读取配置文件 %1：%2</source>
        <translation>Cannot read configuration file %1: %2</translation>
    </message>
    <message>
        <source>设置 %1 的值“%2”无效：应是 %3 到 %4 之间的整数。</source>
        <translation>The value “%2” of setting %1 is invalid: it should be a whole number from %3 to %4.</translation>
    </message>
    <message>
        <source>设置 %1 的值“%2”不是整数：按默认值 %3 使用（范围 %4 到 %5）。</source>
        <translation>The value “%2” of setting %1 is not a whole number: the default %3 is used (range %4 to %5).</translation>
    </message>
    <message>
        <source>设置 %1 的值 %2 超出范围 %3 到 %4：按 %5 使用。</source>
        <translation>The value %2 of setting %1 is outside the range %3 to %4: %5 is used.</translation>
    </message>
    <message>
        <source>配置的产品网站地址（ProductSite）%1 未被采用：%2。本次不检查更新，也不打开起始页。</source>
        <translation>The configured product site (ProductSite) %1 was not taken: %2. No update check this time and no start pages.</translation>
    </message>
    <message>
        <source>地址中不能含有用户名或密码</source>
        <translation>The address must not contain a user name or password</translation>
    </message>
    <message>
        <source>这不是有效的网址</source>
        <translation>This is not a valid web address</translation>
    </message>
    <message>
        <source>只支持 http 或 https 地址</source>
        <translation>Only http or https addresses are supported</translation>
    </message>
    <message>
        <source>地址不能带查询部分（?）或片段（#）</source>
        <translation>The address must not have a query (?) or fragment (#)</translation>
    </message>
    <message>
        <source>这不是有效的主机名或网址</source>
        <translation>This is not a valid host name or web address</translation>
    </message>
    <message>
        <source>配置文件 %1 中保存着邮件账户的密码（SmtpPassword），但其他用户也能读取或修改这个文件。请把它设为只有所有者能读写，例如：chmod 600 %1</source>
        <translation>Configuration file %1 holds the mail account&apos;s password (SmtpPassword), but other users can read or change the file. Make it readable and writable by its owner only, for example: chmod 600 %1</translation>
    </message>
</context>
<context>
    <name>FileImport</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>不是 .rdp 或 .remmina 文件</source>
        <translation>Not a .rdp or .remmina file</translation>
    </message>
    <message>
        <source>无法读取：%1</source>
        <translation>Cannot read: %1</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>The file is too large</translation>
    </message>
    <message>
        <source>没有服务器地址（full address）</source>
        <translation>No server address (full address)</translation>
    </message>
    <message>
        <source>目标文件夹的数据无法使用</source>
        <translation>The data of the target folder cannot be used</translation>
    </message>
    <message>
        <source>导入了 %1 台服务器。</source>
        <translation>Imported %1 servers.</translation>
    </message>
    <message>
        <source>跳过了 %1 个不是 RDP 的配置。</source>
        <translation>Skipped %1 profiles that are not RDP.</translation>
    </message>
    <message>
        <source>密码没有导入：连接时请输入密码（在服务器的属性中填写）。</source>
        <translation>Passwords were not imported: enter the password when connecting (or in the server&apos;s properties).</translation>
    </message>
    <message>
        <source>无法使用的内容：
%1</source>
        <translation>Content that cannot be used:
%1</translation>
    </message>
</context>
<context>
    <name>FormParts</name>
    <message>
        <source>保存的密码无法解码：%1。
密码框是空的：不输入新密码，保存的密码就保持不变。</source>
        <translation>The saved password cannot be decoded: %1.
The password box is empty: unless you enter a new password, the saved password stays as it is.</translation>
    </message>
    <message>
        <source>自定义尺寸</source>
        <translation>Custom size</translation>
    </message>
    <message>
        <source>分辨率设置</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>选择尺寸</source>
        <translation>Choose size</translation>
    </message>
    <message>
        <source>宽度须为 0 或 %1 到 %2 像素。</source>
        <translation>The width must be 0 or %1 to %2 pixels.</translation>
    </message>
    <message>
        <source>高度须为 0 或 %1 到 %2 像素。</source>
        <translation>The height must be 0 or %1 to %2 pixels.</translation>
    </message>
    <message>
        <source>适应窗口</source>
        <translation>Fit the window</translation>
    </message>
</context>
<context>
    <name>IcmpSocket</name>
    <message>
        <source>本程序不能发送 ICMP 回显请求（ping）：它的组 %1 不在系统设置 net.ipv4.ping_group_range 允许的范围内（现为 %2），它也没有 CAP_NET_RAW 能力。
请管理员二选一：执行 sysctl -w net.ipv4.ping_group_range=&quot;0 2147483647&quot;（写进 /etc/sysctl.d/ 下的文件可长期有效），或者执行 setcap cap_net_raw+ep %3，然后重新启动本程序。</source>
        <translation>This program cannot send ICMP echo requests (ping): its group %1 is not within the range allowed by the system setting net.ipv4.ping_group_range (now %2), and it does not have the CAP_NET_RAW capability.
An administrator can do either: run sysctl -w net.ipv4.ping_group_range=&quot;0 2147483647&quot; (put it in a file under /etc/sysctl.d/ to keep it), or run setcap cap_net_raw+ep %3; then start this program again.</translation>
    </message>
</context>
<context>
    <name>ItemMove</name>
    <message>
        <source>不能把组“%1”移到它自己里面</source>
        <translation>The folder “%1” cannot be moved into itself</translation>
    </message>
    <message>
        <source>“%1”的 data 不是数组</source>
        <translation>The data of “%1” is not an array</translation>
    </message>
</context>
<context>
    <name>LongWork</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MainActions</name>
    <message>
        <source>打开远程桌面连接</source>
        <translation>Open Remote Desktop Connection</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>平铺</source>
        <translation>Tile</translation>
    </message>
    <message>
        <source>备份服务器连接信息</source>
        <translation>Back Up Server Connections</translation>
    </message>
    <message>
        <source>恢复服务器连接信息</source>
        <translation>Restore Server Connections</translation>
    </message>
    <message>
        <source>导入服务器连接信息</source>
        <translation>Import Server Connections</translation>
    </message>
    <message>
        <source>批量导入文本形式的服务器信息</source>
        <translation>Bulk Import Server Information from Text</translation>
    </message>
    <message>
        <source>导入 .rdp 文件或 Remmina 配置</source>
        <translation>Import .rdp Files or Remmina Profiles</translation>
    </message>
    <message>
        <source>把选中的服务器导出为 .rdp 文件</source>
        <translation>Export Selected Servers as .rdp Files</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>新组</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>新服</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>新用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>网页</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>(&amp;C)连接</source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <source>连接(悬浮窗口)</source>
        <translation>Connect (Floating Window)</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>复制服务器</source>
        <translation>Copy Server</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>应用用户到服务器</source>
        <translation>Apply User to Servers</translation>
    </message>
    <message>
        <source>连接所有</source>
        <translation>Connect All</translation>
    </message>
    <message>
        <source>批量连接并排序</source>
        <translation>Connect All and Arrange</translation>
    </message>
    <message>
        <source>批量检查服务器是否在线</source>
        <translation>Check Whether Servers Are Online</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort</translation>
    </message>
</context>
<context>
    <name>ProgramPlugin</name>
    <message>
        <source>%1 %2 无法加载: %3</source>
        <translation>%1 %2 cannot be loaded: %3</translation>
    </message>
    <message>
        <source>它不提供接口 %1</source>
        <translation>it does not provide the interface %1</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>设置主密码后，数据库文件和本程序写的每个备份都用它加密保存。没有主密码就无法读取这些文件，忘记它就无法找回其中的数据；旧版本的程序也无法读取受主密码保护的文件。</source>
        <translation>With a master password, the database file and every backup this program writes are saved encrypted with it. Without the master password these files cannot be read, and if you forget it their data cannot be recovered; older versions of the program cannot read files protected by a master password either.</translation>
    </message>
</context>
<context>
    <name>RdpEngine</name>
    <message>
        <source>远程桌面组件</source>
        <translation>Remote desktop component</translation>
    </message>
</context>
<context>
    <name>RdpFile</name>
    <message>
        <source>地址无效</source>
        <translation>Invalid address</translation>
    </message>
    <message>
        <source>含有控制字符</source>
        <translation>contains control characters</translation>
    </message>
    <message>
        <source>值不是整数</source>
        <translation>the value is not a whole number</translation>
    </message>
    <message>
        <source>值应是 0 或 1</source>
        <translation>the value should be 0 or 1</translation>
    </message>
    <message>
        <source>端口应在 1 到 65535 之间</source>
        <translation>the port should be from 1 to 65535</translation>
    </message>
    <message>
        <source>值应是 0、1 或 2</source>
        <translation>the value should be 0, 1 or 2</translation>
    </message>
    <message>
        <source>第 %1 行不是“名称:类型:值”的形式</source>
        <translation>Line %1 is not of the form “name:type:value”</translation>
    </message>
    <message>
        <source>第 %1 行的类型“%2”未知（应是 s、i 或 b）</source>
        <translation>Line %1 has the unknown type “%2” (it should be s, i or b)</translation>
    </message>
    <message>
        <source>第 %1 行：%2 的类型应是 %3</source>
        <translation>Line %1: the type of %2 should be %3</translation>
    </message>
    <message>
        <source>第 %1 行（%2）：%3</source>
        <translation>Line %1 (%2): %3</translation>
    </message>
</context>
<context>
    <name>RemminaFile</name>
    <message>
        <source>文件不是文本</source>
        <translation>The file is not text</translation>
    </message>
    <message>
        <source>文件中没有 [remmina] 组</source>
        <translation>The file has no [remmina] group</translation>
    </message>
    <message>
        <source>服务器地址无效</source>
        <translation>Invalid server address</translation>
    </message>
</context>
<context>
    <name>SessionOptions</name>
    <message>
        <source>已断开连接.</source>
        <translation>Disconnected.</translation>
    </message>
    <message>
        <source>未知错误 请检查设置</source>
        <translation>Unknown error, please check the settings</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
</context>
<context>
    <name>SystemClient</name>
    <message>
        <source>未找到 remmina；用 xfreerdp 打开时，请先在左侧选择一个服务器。</source>
        <translation>Remmina was not found; to open with xfreerdp, first select a server on the left.</translation>
    </message>
    <message>
        <source>未找到系统的远程桌面客户端（remmina 或 xfreerdp）。</source>
        <translation>No remote desktop client of the system was found (remmina or xfreerdp).</translation>
    </message>
</context>
<context>
    <name>TCheckAlerts</name>
    <message>
        <source>关于服务器 %1 的提醒邮件没有发出：%2</source>
        <translation>The reminder mail about server %1 was not sent: %2</translation>
    </message>
</context>
<context>
    <name>TConnectionDatabase</name>
    <message>
        <source>无法保存数据库文件 %1：数据嵌套超过 %2 层（文件夹套得太深），这样的文件无法再读回。原文件保持不变；请减少文件夹的嵌套层数。</source>
        <translation>Cannot save the database file %1: the data is nested more than %2 levels deep (folders within folders too deep), and such a file could not be read back. The original file is unchanged; please nest fewer folders.</translation>
    </message>
    <message>
        <source>正在保存数据库文件 %1</source>
        <translation>Saving the database file %1</translation>
    </message>
    <message>
        <source>数据库文件 %1 原先其他用户也能读取，而其中保存着服务器的登录信息；现已改为只有文件所有者能读写。</source>
        <translation>The database file %1 could be read by other users although it holds the servers&apos; login details; it is now readable and writable by its owner only.</translation>
    </message>
    <message>
        <source>正在整理要保存的数据</source>
        <translation>Preparing the data to save</translation>
    </message>
    <message>
        <source>无法读取数据库文件 %1：%2</source>
        <translation>Cannot read the database file %1: %2</translation>
    </message>
    <message>
        <source>数据库文件 %1 受主密码保护，但已损坏：%2</source>
        <translation>The database file %1 is protected by a master password but is damaged: %2</translation>
    </message>
    <message>
        <source>数据库文件 %1 受主密码保护，当前的主密码打不开它。</source>
        <translation>The database file %1 is protected by a master password, and the current master password does not open it.</translation>
    </message>
    <message>
        <source>数据库文件 %1 以 UTF-16 标记开头，但内容不是有效的 UTF-16 文字</source>
        <translation>The database file %1 starts with a UTF-16 mark, but its content is not valid UTF-16 text</translation>
    </message>
    <message>
        <source>顶层不是 JSON 对象或数组</source>
        <translation>The top level is not a JSON object or array</translation>
    </message>
    <message>
        <source>数据库文件 %1 不是有效的 JSON：%2</source>
        <translation>The database file %1 is not valid JSON: %2</translation>
    </message>
    <message>
        <source>数据库文件 %1 是加密文件，但解密后不是有效的 JSON（%2），文件可能不完整或已损坏</source>
        <translation>The database file %1 is encrypted, but decrypted it is not valid JSON (%2); the file may be incomplete or damaged</translation>
    </message>
    <message>
        <source>%1
该文件无法改名保存，程序本次不会写入数据库文件。</source>
        <translation>%1
The file cannot be renamed aside; the program will not write the database file this time.</translation>
    </message>
    <message>
        <source>%1
原文件已另存为 %2，程序以空数据库继续。</source>
        <translation>%1
The original file was saved as %2; the program continues with an empty database.</translation>
    </message>
    <message>
        <source>数据库文件 %1 的顶层不是 JSON 对象</source>
        <translation>The top level of the database file %1 is not a JSON object</translation>
    </message>
    <message>
        <source>内存不足，无法读取数据库文件 %1。
文件保持原样；程序以空数据库继续，本次运行不保存任何更改。请关闭其他程序后重新启动。</source>
        <translation>Not enough memory to read the database file %1.
The file is unchanged; the program continues with an empty database and saves no changes in this run. Close other programs and start again.</translation>
    </message>
    <message>
        <source>启动时内存不足，未能读取数据库文件 %1；为免覆盖它，本次运行不保存任何更改。</source>
        <translation>There was not enough memory at start to read the database file %1; so as not to overwrite it, no changes are saved in this run.</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>顶层不是 JSON 对象</source>
        <translation>The top level is not a JSON object</translation>
    </message>
    <message>
        <source>旧服务器列表 %1 无法读取：%2</source>
        <translation>The old server list %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1
程序以空数据库继续；下次启动时会再次尝试转换。</source>
        <translation>%1
The program continues with an empty database; the conversion is tried again at the next start.</translation>
    </message>
    <message>
        <source>无法转换旧服务器列表 %1：%2
程序以空数据库继续；下次启动时会再次尝试转换。</source>
        <translation>Cannot convert the old server list %1: %2
The program continues with an empty database; the conversion is tried again at the next start.</translation>
    </message>
    <message>
        <source>没有输入主密码：程序不读取也不写入数据库文件 %1。</source>
        <translation>No master password was entered: the program neither reads nor writes the database file %1.</translation>
    </message>
    <message>
        <source>数据库文件 %1 受主密码保护，但无法打开：%2</source>
        <translation>The database file %1 is protected by a master password but cannot be opened: %2</translation>
    </message>
    <message>
        <source>%1
文件保持原样，没有改名，也不会被覆盖；程序以空数据库继续，本次运行不保存任何更改。可以用“恢复”从备份恢复，或换上完好的文件后重新启动。</source>
        <translation>%1
The file is left as it is, not renamed and not overwritten; the program continues with an empty database and saves no changes in this run. You can use “Restore” to restore from a backup, or put an intact file in place and start again.</translation>
    </message>
    <message>
        <source>数据库文件 %1 无法打开；为免覆盖它，本次运行不保存任何更改。</source>
        <translation>The database file %1 cannot be opened; so as not to overwrite it, no changes are saved in this run.</translation>
    </message>
    <message>
        <source>正在核对主密码</source>
        <translation>Checking the master password</translation>
    </message>
    <message>
        <source>原主密码不正确，主密码没有改变。</source>
        <translation>The old master password is wrong; the master password was not changed.</translation>
    </message>
    <message>
        <source>正在由新的主密码推导密钥</source>
        <translation>Deriving the key from the new master password</translation>
    </message>
    <message>
        <source>无法保存文件 %1：%2</source>
        <translation>Cannot save file %1: %2</translation>
    </message>
</context>
<context>
    <name>TDatabaseCommands</name>
    <message>
        <source>主密码</source>
        <translation>Master password</translation>
    </message>
    <message>
        <source>已从备份恢复数据库，请重新启动程序。重新启动之前的修改不会保存。</source>
        <translation>The database was restored from the backup; please restart the program. Changes made before the restart are not saved.</translation>
    </message>
    <message>
        <source>导入数据会覆盖原有数据,请备份先,亲.</source>
        <translation>Importing data overwrites the existing data. Please make a backup first.</translation>
    </message>
    <message>
        <source>正在合并导入的数据</source>
        <translation>Merging the imported data</translation>
    </message>
    <message>
        <source>导入的数据无法保存，已全部撤回：程序中和文件里的数据都没有改变。
%1</source>
        <translation>The imported data cannot be saved and was all taken back: neither the data in the program nor the file has changed.
%1</translation>
    </message>
    <message>
        <source>调用失败,似乎数据有问题.</source>
        <translation>The call failed; the data seems to be faulty.</translation>
    </message>
    <message>
        <source>团队数据库里已经有连接树。要用 %1 替换整个团队的树吗？每一台电脑上的树都会换成它。</source>
        <translation>The team database already holds a connection tree. Replace the whole team’s tree with %1? The tree on every computer becomes this one.</translation>
    </message>
    <message>
        <source>已把 %1 移入团队数据库。</source>
        <translation>%1 was moved into the team database.</translation>
    </message>
</context>
<context>
    <name>TFileCommands</name>
    <message>
        <source>导入连接文件</source>
        <translation>Import Connection Files</translation>
    </message>
    <message>
        <source>连接文件 (*.rdp *.remmina);;所有文件 (*)</source>
        <translation>Connection files (*.rdp *.remmina);;All files (*)</translation>
    </message>
    <message>
        <source>导出为 .rdp 文件</source>
        <translation>Export as .rdp Files</translation>
    </message>
    <message>
        <source>连接文件 (*.rdp)</source>
        <translation>Connection files (*.rdp)</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>TIniFile</name>
    <message>
        <source>%1 第 %2 行含有 NUL 字符，文件可能已损坏</source>
        <translation>Line %2 of %1 contains a NUL character; the file may be damaged</translation>
    </message>
</context>
<context>
    <name>TOkCancelForm</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TProbeEngine</name>
    <message>
        <source>无法打开 ICMP 套接字：%1</source>
        <translation>Cannot open the ICMP socket: %1</translation>
    </message>
    <message>
        <source>无法为 ICMP 套接字建立等待：%1</source>
        <translation>Cannot set up waiting for the ICMP socket: %1</translation>
    </message>
</context>
<context>
    <name>TProbeMethod</name>
    <message>
        <source>远程桌面端口</source>
        <translation>Remote desktop port</translation>
    </message>
    <message>
        <source>两者</source>
        <translation>Both</translation>
    </message>
</context>
<context>
    <name>TProbeReply</name>
    <message>
        <source>%1 %2 ms</source>
        <translation>%1 %2 ms</translation>
    </message>
    <message>
        <source>%1 无应答</source>
        <translation>%1 no reply</translation>
    </message>
    <message>
        <source>找不到地址</source>
        <translation>Address not found</translation>
    </message>
</context>
<context>
    <name>TRdpCertificateDialog</name>
    <message>
        <source>证书已更改</source>
        <translation>Certificate changed</translation>
    </message>
    <message>
        <source>无法验证远程计算机的身份</source>
        <translation>The identity of the remote computer cannot be verified</translation>
    </message>
    <message>
        <source>&lt;b&gt;警告:远程计算机 %1 出示的证书与上次记住的证书不同。&lt;/b&gt;&lt;br&gt;这可能表示有人正在冒充该服务器,以窃取您的密码或数据。除非您确认该服务器的证书刚刚被更换,否则请不要连接。</source>
        <translation>&lt;b&gt;Warning: the certificate presented by remote computer %1 differs from the one remembered last time.&lt;/b&gt;&lt;br&gt;Someone may be impersonating the server to steal your password or data. Do not connect unless you know that the server&apos;s certificate has just been replaced.</translation>
    </message>
    <message>
        <source>无法验证远程计算机 %1 的身份,它的证书不受信任。请向服务器管理员核对下面的指纹,确认无误后再连接。</source>
        <translation>The identity of remote computer %1 cannot be verified: its certificate is not trusted. Check the fingerprint below with the server&apos;s administrator before you connect.</translation>
    </message>
    <message>
        <source>原因:&lt;ul style=&quot;margin: 0&quot;&gt;%1&lt;/ul&gt;</source>
        <translation>Reasons:&lt;ul style=&quot;margin: 0&quot;&gt;%1&lt;/ul&gt;</translation>
    </message>
    <message>
        <source>主机:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>指纹:</source>
        <translation>Fingerprint:</translation>
    </message>
    <message>
        <source>原来的指纹:</source>
        <translation>Previous fingerprint:</translation>
    </message>
    <message>
        <source>主题:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <source>颁发者:</source>
        <translation>Issuer:</translation>
    </message>
    <message>
        <source>用新证书替换记住的证书</source>
        <translation>Replace the remembered certificate with the new one</translation>
    </message>
    <message>
        <source>记住此证书,以后不再询问</source>
        <translation>Remember this certificate and do not ask again</translation>
    </message>
    <message>
        <source>仍然连接</source>
        <translation>Connect Anyway</translation>
    </message>
    <message>
        <source>不连接</source>
        <translation>Do Not Connect</translation>
    </message>
    <message>
        <source>证书上的名称与服务器地址 %1 不符。</source>
        <translation>The name on the certificate does not match the server address %1.</translation>
    </message>
    <message>
        <source>证书是自签名的:颁发者就是它自己,没有受信任的机构为它担保。</source>
        <translation>The certificate is self-signed: its issuer is itself, and no trusted authority vouches for it.</translation>
    </message>
    <message>
        <source>证书的颁发者不受本机信任,或证书已过期、尚未生效。</source>
        <translation>The certificate&apos;s issuer is not trusted on this computer, or the certificate has expired or is not yet valid.</translation>
    </message>
    <message>
        <source>它与上次记住的证书不同。</source>
        <translation>It differs from the certificate remembered last time.</translation>
    </message>
</context>
<context>
    <name>TRdpCredentialDialog</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>登录到 %1</source>
        <translation>Log in to %1</translation>
    </message>
    <message>
        <source>服务器 %1 拒绝了上次的登录:用户名或密码不正确。请重新输入。</source>
        <translation>Server %1 refused the last login: the user name or password is wrong. Please enter them again.</translation>
    </message>
    <message>
        <source>请输入登录服务器 %1 的凭据。</source>
        <translation>Enter the credentials for logging in to server %1.</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>域:</source>
        <translation>Domain:</translation>
    </message>
    <message>
        <source>密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TRdpFullScreenWindow</name>
    <message>
        <source>退出全屏</source>
        <translation>Leave Full Screen</translation>
    </message>
    <message>
        <source>退出全屏 (Ctrl+Alt+Break)</source>
        <translation>Leave Full Screen (Ctrl+Alt+Break)</translation>
    </message>
</context>
<context>
    <name>TRdpSession</name>
    <message>
        <source>The RDP client library could not be set up.</source>
        <translation>The RDP client library could not be set up.</translation>
    </message>
    <message>
        <source>No thread could be started for the session.</source>
        <translation>No thread could be started for the session.</translation>
    </message>
</context>
<context>
    <name>TRdpView</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在重新连接… (%1/%2)</source>
        <translation>Reconnecting… (%1/%2)</translation>
    </message>
</context>
<context>
    <name>TServerTree</name>
    <message>
        <source>服务器</source>
        <translation>Servers</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>Users</translation>
    </message>
</context>
<context>
    <name>TSessionHost</name>
    <message>
        <source>服务器空,请添加</source>
        <translation>There are no servers; please add one</translation>
    </message>
    <message>
        <source>确定连接 %1 个服务器?</source>
        <translation>Connect to %1 servers?</translation>
    </message>
    <message>
        <source>%1 个会话已结束:</source>
        <translation>%1 sessions have ended:</translation>
    </message>
    <message>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2): %3</translation>
    </message>
    <message>
        <source>%1
服务器: %2</source>
        <translation>%1
Server: %2</translation>
    </message>
    <message>
        <source>%1（已从团队的树中删除）</source>
        <translation>%1 (deleted from the team’s tree)</translation>
    </message>
</context>
<context>
    <name>TStatusMonitor</name>
    <message>
        <source>无法检测服务器是否在线：%1</source>
        <translation>Cannot check whether servers are online: %1</translation>
    </message>
</context>
<context>
    <name>TTabListButton</name>
    <message>
        <source>所有标签页</source>
        <translation>All Tabs</translation>
    </message>
</context>
<context>
    <name>TTeamDesk</name>
    <message>
        <source>设置 Database 的地址无法使用：%1</source>
        <translation>The address of setting Database cannot be used: %1</translation>
    </message>
    <message>
        <source>数据库用户 %1 只能读取团队数据库：这里的树是只读的。</source>
        <translation>Database user %1 may only read the team database: the tree is read-only here.</translation>
    </message>
    <message>
        <source>设置 Database 的地址无法使用：这里的树是只读的。</source>
        <translation>The address of setting Database cannot be used: the tree is read-only here.</translation>
    </message>
    <message>
        <source>连不上团队数据库 %1：显示的是上次的副本，只读。正在重试……</source>
        <translation>Cannot reach the team database %1: shown is the last copy, read-only. Trying again…</translation>
    </message>
    <message>
        <source>这次修改没有写入团队数据库：%1</source>
        <translation>This change was not written to the team database: %1</translation>
    </message>
    <message>
        <source>修改没能写入团队数据库：%1
树已按团队数据库现在的内容更新。</source>
        <translation>The change could not be written to the team database: %1
The tree now shows what the team database holds.</translation>
    </message>
    <message>
        <source>修改没能写入团队数据库：%1
修改留在本机，连接恢复后写入。</source>
        <translation>The change could not be written to the team database: %1
It is kept on this computer and written once the connection is back.</translation>
    </message>
    <message>
        <source>其他电脑一直在修改同样的项目，这次修改没有写入团队数据库；请稍后再保存一次。</source>
        <translation>Other computers keep changing the same items; this change was not written to the team database. Please save again later.</translation>
    </message>
    <message>
        <source>没有连上团队数据库，无法移入：%1</source>
        <translation>Not connected to the team database, nothing can be moved in: %1</translation>
    </message>
    <message>
        <source>%1

现在显示的是本机保存的上次的副本，只读；连上服务器后会自动更新，也就可以修改了。</source>
        <translation>%1

Shown now is the last copy kept on this computer, read-only; once the server is reached it is brought up to date and can be changed again.</translation>
    </message>
    <message>
        <source>%1

本机还没有它的副本；连上服务器后树会自动出现。</source>
        <translation>%1

This computer has no copy of it yet; the tree appears once the server is reached.</translation>
    </message>
    <message>
        <source>与团队数据库 %1 的连接断开了：树暂时只读，连接恢复后会自动更新。</source>
        <translation>The connection to the team database %1 was lost: the tree is read-only for now and is brought up to date once the connection is back.</translation>
    </message>
</context>
<context>
    <name>TTreeCommands</name>
    <message>
        <source>%1 - 副本</source>
        <translation>%1 - Copy</translation>
    </message>
    <message>
        <source>确定删除选中的 %1 个服务器?</source>
        <translation>Delete the %1 selected servers?</translation>
    </message>
    <message>
        <source>%1,确定删除?</source>
        <translation>%1: delete it?</translation>
    </message>
    <message>
        <source>%1（%2）,确定删除?</source>
        <translation>%1 (%2): delete it?</translation>
    </message>
    <message>
        <source>无法删除，请先删除服务器</source>
        <translation>Cannot delete: delete the servers first</translation>
    </message>
    <message>
        <source>亲，您要删除组?</source>
        <translation>Do you really want to delete the folder?</translation>
    </message>
    <message>
        <source>亲，id卡很方便的哦，可以一个用户名和密码应用到好多好多服务器，确定删除?</source>
        <translation>A user card is handy: one user name and password can be applied to many servers. Delete it anyway?</translation>
    </message>
    <message>
        <source>正在把 %1 台服务器加入服务器树</source>
        <translation>Adding %1 servers to the server tree</translation>
    </message>
</context>
<context>
    <name>TUpdateCheck</name>
    <message>
        <source>有新版本 %1 可以使用（当前版本 %2）。
要打开获取新版本的页面 %3 吗？</source>
        <translation>A new version %1 is available (this version is %2).
Open the page %3 to get the new version?</translation>
    </message>
    <message>
        <source>无法打开浏览器。请复制下面的地址，在浏览器中打开：
%1</source>
        <translation>Cannot open the browser. Copy the address below and open it in a browser:
%1</translation>
    </message>
</context>
<context>
    <name>TeamAddress</name>
    <message>
        <source>团队数据库的地址“%1”不可用：%2</source>
        <translation>The team database address “%1” cannot be used: %2</translation>
    </message>
    <message>
        <source>地址是空的</source>
        <translation>the address is empty</translation>
    </message>
    <message>
        <source>地址应以 postgresql:// 开头</source>
        <translation>the address should begin with postgresql://</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>没有写服务器的主机名或地址</source>
        <translation>no host name or address of the server is given</translation>
    </message>
    <message>
        <source>没有写数据库名（主机和端口后面的 /数据库名）</source>
        <translation>no database name is given (/database after the host and port)</translation>
    </message>
    <message>
        <source>端口“%1”不是 1 到 65535 之间的数</source>
        <translation>the port “%1” is not a number from 1 to 65535</translation>
    </message>
    <message>
        <source>connect_timeout 不能是负数</source>
        <translation>connect_timeout cannot be negative</translation>
    </message>
</context>
<context>
    <name>TeamCopy</name>
    <message>
        <source>没有团队数据库的本地副本 %1：%2</source>
        <translation>There is no local copy %1 of the team database: %2</translation>
    </message>
    <message>
        <source>团队数据库的本地副本 %1 无法读取：%2</source>
        <translation>The local copy %1 of the team database cannot be read: %2</translation>
    </message>
</context>
<context>
    <name>TeamQuestions</name>
    <message>
        <source>团队数据库</source>
        <translation>Team Database</translation>
    </message>
    <message>
        <source>团队数据库 %1 要求密码：</source>
        <translation>The team database %1 asks for a password:</translation>
    </message>
    <message>
        <source>别人也改了这一项</source>
        <translation>Someone Else Changed This Too</translation>
    </message>
    <message>
        <source>另一台电脑</source>
        <translation>another computer</translation>
    </message>
    <message>
        <source>“%1”已被 %2 从团队的树中删除，而您这里修改了它。</source>
        <translation>“%1” was deleted from the team’s tree by %2, and you changed it here.</translation>
    </message>
    <message>
        <source>删除它</source>
        <translation>Delete It</translation>
    </message>
    <message>
        <source>留下我的</source>
        <translation>Keep Mine</translation>
    </message>
    <message>
        <source>“%1”刚被 %2 修改过，您这里也修改了它。要留下哪个版本？</source>
        <translation>“%1” was just changed by %2, and you changed it here too. Which version stays?</translation>
    </message>
    <message>
        <source>选“两个都留”时，您的版本作为一个新项目放在它旁边。</source>
        <translation>With “Keep Both”, your version becomes a new item next to it.</translation>
    </message>
    <message>
        <source>用他们的</source>
        <translation>Use Theirs</translation>
    </message>
    <message>
        <source>用我的</source>
        <translation>Use Mine</translation>
    </message>
    <message>
        <source>两个都留</source>
        <translation>Keep Both</translation>
    </message>
    <message>
        <source>您删除了“%1”，而 %2 刚往里面放了新的项目。</source>
        <translation>You deleted “%1”, and %2 has just put new items into it.</translation>
    </message>
    <message>
        <source>留下它和新项目</source>
        <translation>Keep It with the New Items</translation>
    </message>
    <message>
        <source>连同新项目一起删除</source>
        <translation>Delete It with the New Items</translation>
    </message>
</context>
<context>
    <name>TeamStore</name>
    <message>
        <source>服务器在 %1 秒内没有应答</source>
        <translation>the server did not answer within %1 seconds</translation>
    </message>
    <message>
        <source>团队数据库 %1：%2</source>
        <translation>Team database %1: %2</translation>
    </message>
    <message>
        <source>没有设置连接地址</source>
        <translation>no connection address is set</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>服务器要求密码，而地址、密码文件和环境变量都没有提供</source>
        <translation>the server asks for a password, and neither the address, the password file nor the environment gives one</translation>
    </message>
    <message>
        <source>连接已断开（%1）</source>
        <translation>the connection was lost (%1)</translation>
    </message>
    <message>
        <source>没有连接</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>数据库由较新版本的程序建立（表结构版本 %1，本程序只认识到 %2），请先升级本程序</source>
        <translation>the database was set up by a newer version of the program (schema version %1, this program knows up to %2); please upgrade this program first</translation>
    </message>
    <message>
        <source>无法建立团队数据库的表：%1</source>
        <translation>cannot create the team database tables: %1</translation>
    </message>
    <message>
        <source>无法把表结构从版本 %1 升级到 %2：%3</source>
        <translation>cannot upgrade the schema from version %1 to %2: %3</translation>
    </message>
    <message>
        <source>项目 %1 的内容无法读取：%2</source>
        <translation>the content of item %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>无法为项目排定位置</source>
        <translation>no place can be given to the item</translation>
    </message>
    <message>
        <source>不能把项目 %1 移到它自己下面</source>
        <translation>item %1 cannot be moved below itself</translation>
    </message>
    <message>
        <source>数据库用户 %1 只有读取权限</source>
        <translation>database user %1 may only read</translation>
    </message>
    <message>
        <source>团队数据库里已经有 %1 个项目；只能搬入到空的团队数据库</source>
        <translation>the team database already holds %1 items; moving in is only possible into an empty team database</translation>
    </message>
    <message>
        <source>服务器的证书不是由信任的证书机构签发的：请在地址中用 sslrootcert=文件 指定签发它的证书机构。</source>
        <translation>The server’s certificate was not issued by a trusted certificate authority: name the authority that issued it with sslrootcert=file in the address.</translation>
    </message>
    <message>
        <source>没有用来检查服务器证书的证书机构：请在地址中用 sslrootcert=文件 指定它，或放在 ~/.postgresql/root.crt。</source>
        <translation>There is no certificate authority to check the server’s certificate with: name it with sslrootcert=file in the address, or put it in ~/.postgresql/root.crt.</translation>
    </message>
    <message>
        <source>服务器证书上的名称与地址中的主机名不符。</source>
        <translation>The name on the server’s certificate does not match the host name in the address.</translation>
    </message>
    <message>
        <source>找不到服务器 %1：%2</source>
        <translation>Server %1 not found: %2</translation>
    </message>
</context>
<context>
    <name>TfrmAboutBox</name>
    <message>
        <source>&lt;span style=&quot;font-family:&apos;宋体&apos;; font-size:12pt; font-weight:bold;&quot;&gt;Vorla远程桌面连接&lt;/span&gt;批量管理浏览器</source>
        <translation>&lt;span style=&quot;font-size:12pt; font-weight:bold;&quot;&gt;Vorla Remote Desktop&lt;/span&gt;&lt;br&gt;Bulk Connection Manager</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>%1&lt;br&gt;%2&lt;br&gt;&lt;br&gt;官网:</source>
        <translation>%1&lt;br&gt;%2&lt;br&gt;&lt;br&gt;Website:</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;&lt;br&gt;%3&lt;br&gt;&lt;br&gt;官网:&lt;a href=&quot;%1&quot;&gt;%4&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt;&lt;br&gt;%3&lt;br&gt;&lt;br&gt;Website: &lt;a href=&quot;%1&quot;&gt;%4&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TfrmApply</name>
    <message>
        <source>选择用户</source>
        <translation>Choose user</translation>
    </message>
    <message>
        <source>应用到文件夹</source>
        <translation>Apply to subfolders</translation>
    </message>
</context>
<context>
    <name>TfrmCard</name>
    <message>
        <source>新建用户</source>
        <translation>New User</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>用户信息</source>
        <translation>User information</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>备   注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>登录服务器信息</source>
        <translation>Server login</translation>
    </message>
    <message>
        <source>登录名</source>
        <translation>Login name</translation>
    </message>
    <message>
        <source>密   码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>*批量给多个服务器添加同一用户名和密码</source>
        <translation>*Give many servers the same user name and password at once</translation>
    </message>
    <message>
        <source>请输入用户名</source>
        <translation>Please enter a user name</translation>
    </message>
</context>
<context>
    <name>TfrmClient</name>
    <message>
        <source>正在连接.....</source>
        <translation>Connecting.....</translation>
    </message>
    <message>
        <source>排队等待连接.....</source>
        <translation>Waiting in line to connect.....</translation>
    </message>
</context>
<context>
    <name>TfrmEdit</name>
    <message>
        <source>添加新服务器</source>
        <translation>Add New Server</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>常规设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>显示设置</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>连接名称</source>
        <translation>Connection name</translation>
    </message>
    <message>
        <source>备      注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>登录设置</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>域名/IP</source>
        <translation>Host name/IP</translation>
    </message>
    <message>
        <source>用 户 名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>域</source>
        <translation>Domain</translation>
    </message>
    <message>
        <source>密     码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>端     口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>颜色设置</source>
        <translation>Colors</translation>
    </message>
    <message>
        <source>*远程服务器有可能覆盖此项设置</source>
        <translation>*The remote server may override this setting</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>邮件地址</source>
        <translation>Mail address</translation>
    </message>
    <message>
        <source>超时时间</source>
        <translation>Timeout</translation>
    </message>
    <message>
        <source>使用全局设置</source>
        <translation>Use global settings</translation>
    </message>
    <message>
        <source>256 色</source>
        <translation>256 colors</translation>
    </message>
    <message>
        <source>高彩色 (15 bit)</source>
        <translation>High Color (15 bit)</translation>
    </message>
    <message>
        <source>高彩色 (16 bit)</source>
        <translation>High Color (16 bit)</translation>
    </message>
    <message>
        <source>真彩 (24 bit)</source>
        <translation>True Color (24 bit)</translation>
    </message>
    <message>
        <source>最高色彩 (32 bit)</source>
        <translation>Highest Quality (32 bit)</translation>
    </message>
    <message>
        <source>服务器空,请添加</source>
        <translation>There are no servers; please add one</translation>
    </message>
    <message>
        <source>端口须为 1 到 65535。</source>
        <translation>The port must be from 1 to 65535.</translation>
    </message>
</context>
<context>
    <name>TfrmGrpName</name>
    <message>
        <source>新建组</source>
        <translation>New Folder</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>组  名</source>
        <translation>Folder name</translation>
    </message>
</context>
<context>
    <name>TfrmImport</name>
    <message>
        <source>批量导入文本形式的服务器信息</source>
        <translation>Bulk Import Server Information from Text</translation>
    </message>
    <message>
        <source>如:数据库服务器，192.168.0.2,administrator,Passw0rd,3389，备注</source>
        <translation>E.g.: Database server,192.168.0.2,administrator,Passw0rd,3389,Note</translation>
    </message>
    <message>
        <source>应用服务器，192.168.0.3,administrator,Passw0rd,3389，备注</source>
        <translation>Application server,192.168.0.3,administrator,Passw0rd,3389,Note</translation>
    </message>
    <message>
        <source>文件服务器，192.168.0.4,administrator,Passw0rd,3389，备注</source>
        <translation>File server,192.168.0.4,administrator,Passw0rd,3389,Note</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>正在显示 %1 个字符</source>
        <translation>Showing %1 characters</translation>
    </message>
    <message>
        <source>没有导入任何服务器：保存失败，这次导入已撤回。
%1</source>
        <translation>No server was imported: saving failed, and this import was taken back.
%1</translation>
    </message>
    <message>
        <source>%1
已导入 %2 台服务器。</source>
        <translation>%1
%2 servers were imported.</translation>
    </message>
    <message>
        <source>*可导入.txt文本也可一行一行输入.请严格按照服务器名称，IP,用户名,密码,端口,备注次序一个个添加. </source>
        <translation>*Load a .txt file or type the servers line by line. Give the fields strictly in this order: server name, IP, user name, password, port, note. </translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Vorla远程桌面连接批量管理浏览器</source>
        <translation>Vorla Remote Desktop Connection Bulk Manager</translation>
    </message>
    <message>
        <source>输入服务器名称</source>
        <translation>Enter a server name</translation>
    </message>
    <message>
        <source>查找并打开</source>
        <translation>Find and open</translation>
    </message>
    <message>
        <source>重新连接</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>已有打开的窗口,确定退出?</source>
        <translation>Windows are still open. Exit anyway?</translation>
    </message>
    <message>
        <source>把备份或数据库文件移入团队数据库</source>
        <translation>Move a backup or database file into the team database</translation>
    </message>
    <message>
        <source>%1 - 团队数据库 %2</source>
        <translation>%1 - team database %2</translation>
    </message>
</context>
<context>
    <name>TfrmMasterPassword</name>
    <message>
        <source>输入主密码</source>
        <translation>Enter Master Password</translation>
    </message>
    <message>
        <source>文件 %1 受主密码保护，请输入它的主密码：</source>
        <translation>File %1 is protected by a master password; enter its master password:</translation>
    </message>
    <message>
        <source>主密码</source>
        <translation>Master password</translation>
    </message>
    <message>
        <source>设置主密码</source>
        <translation>Set Master Password</translation>
    </message>
    <message>
        <source>更改主密码</source>
        <translation>Change Master Password</translation>
    </message>
    <message>
        <source>取消主密码</source>
        <translation>Remove Master Password</translation>
    </message>
    <message>
        <source>取消主密码后，数据库文件恢复为不受主密码保护的形式；已经写好的备份仍然需要当时的主密码。</source>
        <translation>Without a master password the database file is saved unprotected again; backups already written still need the master password they were written with.</translation>
    </message>
    <message>
        <source>当前主密码</source>
        <translation>Current master password</translation>
    </message>
    <message>
        <source>新主密码</source>
        <translation>New master password</translation>
    </message>
    <message>
        <source>再输入一次</source>
        <translation>Enter it again</translation>
    </message>
    <message>
        <source>主密码不正确，请重新输入。</source>
        <translation>The master password is wrong; please enter it again.</translation>
    </message>
    <message>
        <source>请输入当前的主密码。</source>
        <translation>Please enter the current master password.</translation>
    </message>
    <message>
        <source>主密码不能为空。</source>
        <translation>The master password must not be empty.</translation>
    </message>
    <message>
        <source>两次输入的新主密码不一致，请再输入一次。</source>
        <translation>The two new master passwords differ; please enter it again.</translation>
    </message>
</context>
<context>
    <name>TfrmParam</name>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>本地设备</source>
        <translation>Local Devices</translation>
    </message>
    <message>
        <source>加密</source>
        <translation>Encryption</translation>
    </message>
    <message>
        <source>声音和壁纸控制</source>
        <translation>Sound and Wallpaper</translation>
    </message>
    <message>
        <source>强制连接: admin方式</source>
        <translation>Force connection: admin mode</translation>
    </message>
    <message>
        <source>强制连接: console方式</source>
        <translation>Force connection: console mode</translation>
    </message>
    <message>
        <source>剪贴板</source>
        <translation>Clipboard</translation>
    </message>
    <message>
        <source>全屏设置</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>带框全屏</source>
        <translation>Full screen with frame</translation>
    </message>
    <message>
        <source>不带框全屏</source>
        <translation>Full screen without frame</translation>
    </message>
    <message>
        <source>打印机</source>
        <translation>Printers</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>驱动器</source>
        <translation>Drives</translation>
    </message>
    <message>
        <source>智能卡</source>
        <translation>Smart cards</translation>
    </message>
    <message>
        <source>请选择需要共享的磁盘</source>
        <translation>Choose the disks to share</translation>
    </message>
    <message>
        <source>勾选以自动连接到本地设备</source>
        <translation>Check to connect to the local devices automatically</translation>
    </message>
    <message>
        <source>加密保存数据</source>
        <translation>Save data encrypted</translation>
    </message>
    <message>
        <source>主密码</source>
        <translation>Master password</translation>
    </message>
    <message>
        <source>设置主密码…</source>
        <translation>Set Master Password…</translation>
    </message>
    <message>
        <source>更改主密码…</source>
        <translation>Change Master Password…</translation>
    </message>
    <message>
        <source>取消主密码…</source>
        <translation>Remove Master Password…</translation>
    </message>
    <message>
        <source>数据库文件受主密码保护。</source>
        <translation>The database file is protected by a master password.</translation>
    </message>
    <message>
        <source>未设置主密码（数据库文件不受主密码保护）。</source>
        <translation>No master password is set (the database file is not protected by a master password).</translation>
    </message>
    <message>
        <source>主密码已设置，数据库文件已用它加密保存。</source>
        <translation>The master password is set; the database file is saved encrypted with it.</translation>
    </message>
    <message>
        <source>主密码已更改，数据库文件已用新的主密码加密保存。以前写的备份仍然需要当时的主密码。</source>
        <translation>The master password was changed; the database file is saved encrypted with the new one. Backups written before still need the master password they were written with.</translation>
    </message>
    <message>
        <source>主密码已取消，数据库文件已不受主密码保护地保存。</source>
        <translation>The master password was removed; the database file is saved without master password protection.</translation>
    </message>
    <message>
        <source>接收邮件地址</source>
        <translation>Recipient mail address</translation>
    </message>
    <message>
        <source>循环时间</source>
        <translation>Check interval</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>重试次数</source>
        <translation>Retries</translation>
    </message>
    <message>
        <source>次</source>
        <translation>times</translation>
    </message>
    <message>
        <source>检测方式</source>
        <translation>Check method</translation>
    </message>
    <message>
        <source>播放远程声音到客户端</source>
        <translation>Play remote sound on this computer</translation>
    </message>
    <message>
        <source>播放声音在远程计算机</source>
        <translation>Play sound on the remote computer</translation>
    </message>
    <message>
        <source>禁用播放声音客到户端;不播放声音在远程计算机</source>
        <translation>Do not play sound on this computer or on the remote computer</translation>
    </message>
    <message>
        <source>启用壁纸</source>
        <translation>Show wallpaper</translation>
    </message>
    <message>
        <source>关闭壁纸</source>
        <translation>Hide wallpaper</translation>
    </message>
    <message>
        <source>循环时间须为 %1 到 %2 分钟。</source>
        <translation>The check interval must be %1 to %2 minutes.</translation>
    </message>
    <message>
        <source>重试次数须为 %1 到 %2 次。</source>
        <translation>The retries must be %1 to %2.</translation>
    </message>
    <message>
        <source>全局参数设置</source>
        <translation>Global Settings</translation>
    </message>
</context>
<context>
    <name>TfrmPing</name>
    <message>
        <source>检查服务器是否在线</source>
        <translation>Check Whether Servers Are Online</translation>
    </message>
    <message>
        <source>检测方式</source>
        <translation>Check method</translation>
    </message>
</context>
<context>
    <name>TfrmWeb</name>
    <message>
        <source>后退</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>转到</source>
        <translation>Go</translation>
    </message>
</context>
<context>
    <name>Vault</name>
    <message>
        <source>文件头要求的密钥推导代价（%1 遍、%2 KiB 内存）超出本程序接受的范围（至多 %3 遍、%4 MiB），文件已损坏或不是本程序写的。</source>
        <translation>The key derivation cost the file header asks for (%1 passes, %2 KiB of memory) is beyond what this program accepts (at most %3 passes, %4 MiB); the file is damaged or was not written by this program.</translation>
    </message>
    <message>
        <source>文件不以主密码保护文件的标记开头。</source>
        <translation>The file does not start with the mark of a master-password-protected file.</translation>
    </message>
    <message>
        <source>文件在文件头之内就结束了：文件不完整。</source>
        <translation>The file ends within its header: the file is incomplete.</translation>
    </message>
    <message>
        <source>文件头的校验和不符：文件头已损坏。</source>
        <translation>The checksum of the file header does not match: the header is damaged.</translation>
    </message>
    <message>
        <source>文件的格式版本是 %1，本程序只能读取版本 %2：它由更新的程序写成。</source>
        <translation>The file&apos;s format version is %1, and this program can only read version %2: it was written by a newer program.</translation>
    </message>
    <message>
        <source>文件长度与文件头记录的不符（应有 %1 字节，实有 %2 字节）：文件不完整或已损坏。</source>
        <translation>The file&apos;s length does not match its header (%1 bytes expected, %2 bytes found): the file is incomplete or damaged.</translation>
    </message>
    <message>
        <source>密码正确，但文件内容未通过完整性验证：文件内容已损坏或被改动。</source>
        <translation>The password is right, but the file&apos;s content failed the integrity check: it is damaged or was altered.</translation>
    </message>
</context>
<context>
    <name>WebEngine</name>
    <message>
        <source>网页浏览组件</source>
        <translation>Web browsing component</translation>
    </message>
</context>
</TS>
