// Stands in for the user's mail program. It leaves the mail in the working folder, as "mail.txt" and "attachment".
#include <windows.h>

#include <mapi.h>

#include <cstdio>
#include <string_view>

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage mail, FLAGS flags, ULONG)
{
    if (mail->nRecipCount != 1 || mail->nFileCount != 1 || !(flags & MAPI_DIALOG) ||
        !CopyFileA(mail->lpFiles->lpszPathName, "attachment", FALSE))
        return MAPI_E_FAILURE;
    const std::string_view address = mail->lpRecips->lpszAddress;
    FILE* const note = std::fopen("mail.txt", "wb");
    std::fprintf(note, "%s\n%s\n%s\n", address.data(), mail->lpFiles->lpszFileName, mail->lpFiles->lpszPathName);
    std::fclose(note);
    return address == "cancel" ? MAPI_USER_ABORT : address == "fail" ? MAPI_E_LOGIN_FAILURE : SUCCESS_SUCCESS;
}
