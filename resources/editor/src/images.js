// Images in the rendered pane. The page loads only data: images itself (its security
// policy allows nothing else); local paths are asked of the application, web images
// are never fetched (no request leaves the machine because a document was opened).
import { post } from './bridge.js';
import { FromPage } from './protocol.js';

export class ImageLoader {
  constructor() {
    this.nextId = 1;
    this.cache = new Map(); // src -> dataURL ('' when missing)
    this.pending = new Map(); // id -> src
    this.waiting = new Map(); // src -> id
  }

  // Prepares every image of a freshly rendered block.
  attach(root) {
    for (const img of root.querySelectorAll('img.vp-img')) {
      const src = img.getAttribute('data-src') || '';
      const box = document.createElement('span');
      box.className = 'vp-image';
      box.contentEditable = 'false';
      box.setAttribute('data-alt', img.getAttribute('alt') || src);
      img.replaceWith(box);
      box.appendChild(img);
      if (/^https?:/i.test(src)) {
        box.dataset.state = 'remote';
        box.title = `Web image not loaded: ${src}`;
        continue;
      }
      const known = this.cache.get(src);
      if (known !== undefined) this.show(box, known);
      else this.request(src, box);
    }
  }

  request(src, box) {
    box.dataset.state = 'loading';
    if (this.waiting.has(src)) return;
    const id = this.nextId++;
    this.pending.set(id, src);
    this.waiting.set(src, id);
    post({ type: FromPage.requestImage, id, src });
  }

  show(box, dataURL) {
    const img = box.querySelector('img');
    if (dataURL && /^data:image\//i.test(dataURL)) {
      img.src = dataURL;
      box.dataset.state = 'loaded';
    } else {
      img.removeAttribute('src');
      box.dataset.state = 'missing';
      box.title = `Image not found: ${img.getAttribute('data-src')}`;
    }
  }

  resolve(id, dataURL, root) {
    const src = this.pending.get(id);
    if (src === undefined) return;
    this.pending.delete(id);
    this.waiting.delete(src);
    this.cache.set(src, typeof dataURL === 'string' ? dataURL : '');
    for (const box of root.querySelectorAll('span.vp-image')) {
      if (box.querySelector('img')?.getAttribute('data-src') === src) this.show(box, this.cache.get(src));
    }
  }

  // Asks again for every image that came back missing (the document moved, files appeared).
  retry(root) {
    for (const [src, url] of [...this.cache]) if (!url) this.cache.delete(src);
    for (const box of root.querySelectorAll('span.vp-image[data-state="missing"]')) {
      this.request(box.querySelector('img').getAttribute('data-src'), box);
    }
  }
}
