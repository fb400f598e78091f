/*
 * Builds the whole HTML page of a preview by joining a fixed head, the rendered body and the
 * closing tags. The head declares UTF-8, a Content-Security-Policy meta tag and one style sheet
 * whose colors are CSS custom properties on :root. A prefers-color-scheme dark block replaces
 * those properties, so every rule that reads them through var() switches with the system
 * appearance. The style sheet also styles the classes the rendered output carries: internal-link
 * for wiki-link labels, task-list items with their checkboxes, footnotes and mark. Nothing here
 * reads files or keeps state; previewPage only joins strings.
 */
#include "quicklook/PreviewPageTemplate.h"

namespace vp::quicklook {

// Documents bring their own HTML (raw HTML is on), so the policy is what keeps a preview
// from running a script or fetching anything: no script at all, inline styles only, images
// only as data: URIs.
const std::string_view previewPageTemplate = R"page(<!DOCTYPE html>
<html>
<head>
    <meta charset="UTF-8">
    <meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
    <style>
        :root {
            --text-color: #1d1d1f;
            --background-color: #ffffff;
            --code-background: #f5f5f7;
            --border-color: #d2d2d7;
            --link-color: #0066cc;
            --internal-link-color: #553c9a;
            --blockquote-border: #d2d2d7;
            --blockquote-text: #6e6e73;
        }
        @media (prefers-color-scheme: dark) {
            :root {
                --text-color: #f5f5f7;
                --background-color: #1d1d1f;
                --code-background: #2d2d2f;
                --border-color: #424245;
                --link-color: #2997ff;
                --internal-link-color: #b8a1e8;
                --blockquote-border: #424245;
                --blockquote-text: #a1a1a6;
            }
        }
        * {
            box-sizing: border-box;
        }
        body {
            font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif;
            font-size: 16px;
            line-height: 1.6;
            color: var(--text-color);
            background-color: var(--background-color);
            padding: 24px 32px;
            max-width: 680px;
            margin: 0 auto;
            -webkit-font-smoothing: antialiased;
        }
        h1, h2, h3, h4, h5, h6 {
            font-family: -apple-system, BlinkMacSystemFont, "SF Pro Display", "Helvetica Neue", sans-serif;
            font-weight: 600;
            line-height: 1.3;
            margin-top: 1.5em;
            margin-bottom: 0.5em;
        }
        h1 {
            font-size: 2em;
            font-weight: 700;
            margin-top: 0;
        }
        h2 {
            font-size: 1.5em;
        }
        h3 {
            font-size: 1.25em;
        }
        h4 {
            font-size: 1.1em;
        }
        h5 {
            font-size: 1em;
        }
        h6 {
            font-size: 0.9em;
            color: var(--blockquote-text);
        }
        p {
            margin: 0 0 1em 0;
        }
        a {
            color: var(--link-color);
            text-decoration: none;
        }
        a.internal-link {
            color: var(--internal-link-color);
            text-decoration: underline;
            text-decoration-thickness: 0.5px;
            text-underline-offset: 2px;
            cursor: text;
        }
        ul, ol {
            margin: 0 0 1em 0;
            padding-left: 2em;
        }
        li {
            margin-bottom: 0.25em;
        }
        li > ul, li > ol {
            margin-top: 0.25em;
            margin-bottom: 0;
        }
        code {
            font-family: "SF Mono", SFMono-Regular, Menlo, Monaco, Consolas, monospace;
            font-size: 0.9em;
            background-color: var(--code-background);
            padding: 0.2em 0.4em;
            border-radius: 4px;
        }
        pre {
            background-color: var(--code-background);
            border-radius: 8px;
            padding: 16px;
            overflow-x: auto;
            margin: 0 0 1em 0;
        }
        pre code {
            background: none;
            padding: 0;
            font-size: 0.875em;
            line-height: 1.5;
        }
        blockquote {
            margin: 0 0 1em 0;
            padding: 0.5em 0 0.5em 1em;
            border-left: 4px solid var(--blockquote-border);
            color: var(--blockquote-text);
        }
        blockquote p {
            margin: 0;
        }
        hr {
            border: none;
            border-top: 1px solid var(--border-color);
            margin: 2em 0;
        }
        img {
            max-width: 100%;
            height: auto;
            border-radius: 8px;
            margin: 1em 0;
        }
        table {
            border-collapse: collapse;
            width: 100%;
            margin: 0 0 1em 0;
        }
        th, td {
            border: 1px solid var(--border-color);
            padding: 8px 12px;
            text-align: left;
        }
        th {
            background-color: var(--code-background);
            font-weight: 600;
        }
        del {
            text-decoration: line-through;
            opacity: 0.7;
        }
        strong {
            font-weight: 600;
        }
        em {
            font-style: italic;
        }
        .task-list {
            list-style: none;
            padding-left: 1.5em;
        }
        .task-list-item input[type="checkbox"] {
            margin-right: 0.5em;
            accent-color: var(--link-color);
        }
        li > input[type="checkbox"] {
            margin-right: 0.5em;
            accent-color: var(--link-color);
        }
        li > input[type="checkbox"] + p {
            display: inline;
        }
        mark {
            background-color: #fff3b0;
            padding: 0.1em 0.2em;
            border-radius: 2px;
        }
        @media (prefers-color-scheme: dark) {
            mark {
                background-color: #5c4d1a;
                color: #f5f5f7;
            }
        }
        .footnotes {
            margin-top: 2em;
            font-size: 0.9em;
            color: var(--blockquote-text);
        }
        .footnotes hr {
            margin-bottom: 1em;
        }
        .footnote-backref {
            text-decoration: none;
            margin-left: 0.3em;
        }
    </style>
</head>
<body>
)page";

// Joins the three parts in page order and returns the result without checking or changing any of
// them, so an empty body still gives a whole page whose body holds only the line break of the
// head.
std::string previewPage(std::string_view body) {
    std::string page;
    // Reserves the exact final length so the three appends never reallocate; with a 1000-byte body
    // the capacity is the head's size plus 1000 plus 16, the length of the closing text.
    page.reserve(previewPageTemplate.size() + body.size() + kPreviewPageEnd.size());
    // The head goes first because the charset meta and the policy meta must come before any
    // content of the body for the browser to apply them to it.
    page.append(previewPageTemplate);
    // The body goes in verbatim, with no escaping here: whatever markup the renderer produced
    // becomes part of the page, and what of it may run or load is left to the policy in the head.
    page.append(body);
    // The closing text begins with a line break, so a body that does not end in one still puts the
    // closing body tag on its own line; the page ends without a final newline.
    page.append(kPreviewPageEnd);
    return page;
}

} // namespace vp::quicklook
